/*
 * Makes text of unknown content fit for one line of output: printable ASCII and whole UTF-8
 * sequences are copied, and each other byte goes through append_escape.
 */
#include "untrusted_text.h"

#include "support/json/json_lexer.h"

#include <cstdint>

namespace zelk::host {
namespace {

void append_escape(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (byte) {
  // Doubled, so a backslash followed by n in the input stays distinct from an escaped newline.
  case '\\':
    out += "\\\\";
    return;
  case '\n':
    out += "\\n";
    return;
  case '\r':
    out += "\\r";
    return;
  case '\t':
    out += "\\t";
    return;
  default:
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
}

} // namespace

std::string escaped(std::string_view text, size_t limit) {
  std::string out;
  size_t shown = 0;
  while (shown < text.size()) {
    // The limit counts input bytes and is tested between sequences: with limit 4, a three-byte
    // character starting at offset 3 is still copied whole, and the dots follow if text remains.
    if (shown >= limit) {
      out += "...";
      break;
    }
    const auto byte = static_cast<uint8_t>(text[shown]);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += static_cast<char>(byte);
      ++shown;
      continue;
    }
    const auto* rest = reinterpret_cast<const uint8_t*>(text.data() + shown);
    const size_t sequence =
        byte >= 0x80 ? support::json::utf8_sequence_length(rest, text.size() - shown) : 0;
    // C1 controls (U+0080 to U+009F) steer terminals too.
    if (sequence != 0 && !(byte == 0xc2 && static_cast<uint8_t>(text[shown + 1]) < 0xa0)) {
      out.append(text.substr(shown, sequence));
      shown += sequence;
      continue;
    }
    append_escape(out, byte);
    ++shown;
  }
  return out;
}

std::string in_quotes(std::string_view text) {
  return "'" + escaped(text, kQuotedBytes) + "'";
}

} // namespace zelk::host
