/*
 * Turns seed text into the bytes of a Seed and back. parse_seed picks the reader by length alone,
 * and text that the chosen reader does not accept gives nullopt. format_seed writes the hex form,
 * which parse_seed reads back to the same bytes.
 */
#include "seed.h"

#include "support/json/json_lexer.h"

#include <charconv>

namespace zelk::host {
namespace {

constexpr size_t kHexDigits = 2 * sizeof(Seed);

using support::json::hex_value;

// 2^64 - 1 has 20 digits. A longer run of digits is more likely a
// mistyped hex seed than a decimal one with leading zeros.
constexpr size_t kMaxDecimalDigits = 20;

std::optional<Seed> parse_decimal_seed(std::string_view text) {
  if (text.size() > kMaxDecimalDigits) {
    return std::nullopt;
  }
  uint64_t word = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, word);
  // from_chars stops at the first character that is not a digit, so "12x" fails on stop != end.
  // The length check lets 2^64 through, as it has 20 digits too; the error code catches it.
  if (text.empty() || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  Seed seed{};
  // Least significant byte first: 258 gives the bytes 2 and 1, and the rest of the seed stays
  // zero.
  for (size_t i = 0; i < 8; ++i) {
    seed[i] = static_cast<uint8_t>(word >> (8 * i));
  }
  return seed;
}

} // namespace

std::optional<Seed> parse_hex_seed(std::string_view text) {
  if (text.size() != kHexDigits) {
    return std::nullopt;
  }
  Seed seed{};
  for (size_t i = 0; i < seed.size(); ++i) {
    const int high = hex_value(static_cast<uint8_t>(text[2 * i]));
    const int low = hex_value(static_cast<uint8_t>(text[2 * i + 1]));
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    seed[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return seed;
}

std::optional<Seed> parse_seed(std::string_view text) {
  return text.size() == kHexDigits ? parse_hex_seed(text) : parse_decimal_seed(text);
}

std::string format_seed(const Seed& seed) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(kHexDigits);
  for (const uint8_t byte : seed) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

} // namespace zelk::host
