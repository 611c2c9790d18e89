/*
 * Handles the rarer parts of a JSON string: multi-byte UTF-8 and backslash escapes. When a run of
 * string bytes reaches one of 0x80 or above, step_utf8 validates the whole sequence before moving
 * past it. After a backslash, scan_escape yields one code point, which a reader can turn back into
 * bytes with encode_utf8. Failures are recorded in the lexer's error and returned as false, so a
 * caller must stop at the first one.
 */
#include "json_lexer.h"

namespace zelk::support::json {

// Reads bytes[0] unconditionally, so `available` must be at least 1. An ASCII lead also gives 0,
// which is why scan_run steps over bytes below 0x80 itself.
uint64_t utf8_sequence_length(const uint8_t* bytes, uint64_t available) {
  const uint8_t lead = bytes[0];
  uint64_t length = 0;
  uint8_t second_low = 0x80;
  uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    second_low = lead == 0xE0 ? 0xA0 : 0x80;  // overlong
    second_high = lead == 0xED ? 0x9F : 0xBF; // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    second_low = lead == 0xF0 ? 0x90 : 0x80;  // overlong
    second_high = lead == 0xF4 ? 0x8F : 0xBF; // above U+10FFFF
  } else {
    return 0;
  }
  // The length test comes first so that a sequence cut short is refused before bytes[1] is read.
  if (available < length || bytes[1] < second_low || bytes[1] > second_high) {
    return 0;
  }
  for (uint64_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) {
      return 0;
    }
  }
  return length;
}

namespace {

// The code point of a simple escape letter, or -1.
int32_t simple_escape(uint8_t letter) {
  switch (letter) {
  case '"':
  case '\\':
  case '/':
    return letter;
  case 'b':
    return '\b';
  case 'f':
    return '\f';
  case 'n':
    return '\n';
  case 'r':
    return '\r';
  case 't':
    return '\t';
  default:
    return -1;
  }
}

} // namespace

int hex_value(uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    return byte - '0';
  }
  if (byte >= 'a' && byte <= 'f') {
    return byte - 'a' + 10;
  }
  if (byte >= 'A' && byte <= 'F') {
    return byte - 'A' + 10;
  }
  return -1;
}

bool Lexer::step_utf8() {
  const uint64_t length =
      utf8_sequence_length(text_ + position_.offset, length_ - position_.offset);
  // The position has not moved yet, so the error points at the lead byte.
  if (length == 0) {
    return fail(LexFault::kInvalidUtf8);
  }
  step(length);
  return true;
}

bool Lexer::scan_escape(uint32_t& code) {
  if (at_end()) {
    return fail(LexFault::kEndInString);
  }
  // Bad letters and unpaired surrogates are reported here, at the letter after the backslash; a
  // bad hex digit is reported where it stands.
  const Position start = position_;
  const uint8_t letter = peek();
  step();
  if (letter != 'u') {
    const int32_t simple = simple_escape(letter);
    if (simple < 0) {
      return fail_at(start, LexFault::kInvalidEscape);
    }
    code = static_cast<uint32_t>(simple);
    return true;
  }
  code = 0;
  if (!scan_hex4(code)) {
    return false;
  }
  if (code >= 0xDC00 && code <= 0xDFFF) {
    return fail_at(start, LexFault::kUnpairedSurrogate);
  }
  if (code >= 0xD800 && code <= 0xDBFF) {
    // A leading surrogate must be followed at once by a trailing one.
    if (position_.offset + 2 > length_ || text_[position_.offset] != '\\' ||
        text_[position_.offset + 1] != 'u') {
      return fail_at(start, LexFault::kUnpairedSurrogate);
    }
    step(2);
    uint32_t trailing = 0;
    if (!scan_hex4(trailing)) {
      return false;
    }
    if (trailing < 0xDC00 || trailing > 0xDFFF) {
      return fail_at(start, LexFault::kUnpairedSurrogate);
    }
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (trailing - 0xDC00);
  }
  return true;
}

// Accumulates onto `code`, so the caller must pass it in as zero.
bool Lexer::scan_hex4(uint32_t& code) {
  for (int i = 0; i < 4; ++i) {
    if (at_end()) {
      return fail(LexFault::kEndInString);
    }
    const int digit = hex_value(peek());
    if (digit < 0) {
      return fail(LexFault::kInvalidHexDigit);
    }
    code = code * 16 + static_cast<uint32_t>(digit);
    step();
  }
  return true;
}

uint32_t encode_utf8(uint32_t code, uint8_t out[4]) {
  if (code < 0x80) {
    out[0] = static_cast<uint8_t>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 2;
  }
  // For example, 0x20AC splits into 2, 0x02 and 0x2C, giving E2 82 AC.
  if (code < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (code >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (code >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
  return 4;
}

} // namespace zelk::support::json
