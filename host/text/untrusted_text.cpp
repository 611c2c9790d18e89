#include "untrusted_text.h"

#include "support/json/json_lexer.h"

#include <cstdint>

namespace zelk::host {
namespace {

void append_hex(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

void append_escape(std::string& out, uint8_t byte) {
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
    append_hex(out, byte);
  }
}

// Bytes from `at` that form one printable UTF-8 character above ASCII (C1
// controls, U+0080 to U+009F, steer terminals too); 0 when they do not.
size_t printable_sequence(std::string_view text, size_t at) {
  const auto* rest = reinterpret_cast<const uint8_t*>(text.data() + at);
  const size_t sequence = support::json::utf8_sequence_length(rest, text.size() - at);
  if (sequence != 0 && rest[0] == 0xc2 && rest[1] < 0xa0) {
    return 0;
  }
  return sequence;
}

// How the two forms differ: messages escape backslashes and name the
// common controls; a plug-in's output lines keep backslashes and tabs as
// they are and write every other control in hex.
enum class Form { kMessage, kOutputLine };

std::string escape(std::string_view text, size_t limit, Form form) {
  const bool message = form == Form::kMessage;
  std::string out;
  size_t shown = 0;
  while (shown < text.size()) {
    if (shown >= limit) {
      out += "...";
      break;
    }
    const auto byte = static_cast<uint8_t>(text[shown]);
    if ((byte >= 0x20 && byte < 0x7f && (byte != '\\' || !message)) || (byte == '\t' && !message)) {
      out += static_cast<char>(byte);
      ++shown;
      continue;
    }
    const size_t sequence = byte >= 0x80 ? printable_sequence(text, shown) : 0;
    if (sequence != 0) {
      out.append(text.substr(shown, sequence));
      shown += sequence;
      continue;
    }
    message ? append_escape(out, byte) : append_hex(out, byte);
    ++shown;
  }
  return out;
}

} // namespace

std::string escaped(std::string_view text, size_t limit) {
  return escape(text, limit, Form::kMessage);
}

std::string escaped_output(std::string_view line) {
  return escape(line, std::string_view::npos, Form::kOutputLine);
}

std::string in_quotes(std::string_view text) {
  return "'" + escaped(text, kQuotedBytes) + "'";
}

} // namespace zelk::host
