#include "untrusted_text.h"

#include <cstdint>

namespace zelk::host {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// (overlong forms, surrogates and code points past U+10FFFF are not).
size_t utf8_sequence(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) {
      return 0;
    }
  }
  return length;
}

void append_escape(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (byte) {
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
    const size_t sequence = byte >= 0x80 ? utf8_sequence(text.substr(shown)) : 0;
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
