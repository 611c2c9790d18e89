/*
 * Reads the signature a plug-in prints, and removes such lines from its output. Both functions
 * accept the prefix only at the start of a line. The reader wants a whole number up to the line's
 * end and keeps the last one, while the remover asks only for one digit after the prefix.
 */
#include "signature_line.h"

#include "zelk/plugin.h"

#include <charconv>

namespace zelk::host {
namespace {

constexpr std::string_view kSignaturePrefix = ZELK_SIGNATURE_PREFIX;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

} // namespace

std::optional<uint64_t> find_printed_signature(std::string_view output) {
  std::optional<uint64_t> found;
  for (size_t at = output.find(kSignaturePrefix); at != std::string_view::npos;
       at = output.find(kSignaturePrefix, at + 1)) {
    if (at != 0 && output[at - 1] != '\n') {
      continue;
    }
    const char* digits = output.data() + at + kSignaturePrefix.size();
    const char* end = output.data() + output.size();
    uint64_t value = 0;
    const auto [stop, error] = std::from_chars(digits, end, value);
    // from_chars fails without digits or on a value beyond 64 bits; the second test refuses a
    // number with other text behind it.
    if (error == std::errc() && (stop == end || *stop == '\n')) {
      found = value;
    }
  }
  return found;
}

std::string without_signature_lines(std::string_view output) {
  std::string kept;
  while (!output.empty()) {
    const size_t newline = output.find('\n');
    const size_t length = newline == std::string_view::npos ? output.size() : newline + 1;
    const std::string_view line = output.substr(0, length);
    const bool signature = line.substr(0, kSignaturePrefix.size()) == kSignaturePrefix &&
                           line.size() > kSignaturePrefix.size() &&
                           is_digit(line[kSignaturePrefix.size()]);
    if (!signature) {
      kept.append(line);
    } else if (!kept.empty() && kept.back() == '\n') {
      // With "a", an empty line and then a signature line, kept goes from "a\n\n" to "a\n".
      kept.pop_back(); // the plug-in opens its signature line with a break of its own
    }
    output.remove_prefix(length);
  }
  return kept;
}

} // namespace zelk::host
