// The tokens of JSON text below the grammar: blanks, the bytes and escapes
// of a string, numbers, with the position of every byte. Each reader (the
// plug-in's hyperparameter reader, the host's challenge reader) keeps its own
// grammar and messages and reads through one of these. It allocates
// nothing: a string comes as runs of input bytes and decoded escapes, for
// the reader to store as it must.
#pragma once

#include <cstdint>

namespace zelk::support::json {

// Where the next byte stands. Lines and columns count from 1; columns count
// bytes. Only blanks can be line feeds (inside a string a raw line feed is
// an error), so the line moves in skip_blanks alone.
struct Position {
  uint64_t offset = 0;
  uint64_t line = 1;
  uint64_t column = 1;
};

// Why a token could not be read.
enum class LexFault : uint8_t {
  kNone,
  kEndInString,       // the input ended inside a string
  kControlCharacter,  // a raw byte below 0x20 inside a string
  kInvalidUtf8,       // a malformed UTF-8 sequence inside a string
  kInvalidEscape,     // a backslash and no escape letter
  kInvalidHexDigit,   // in a \u escape
  kUnpairedSurrogate, // a \u escape of half a surrogate pair
  kEndInNumber,       // the input ended where a digit was due
  kInvalidNumber,     // no digit where one was due
  kLeadingZero,       // a digit after a leading zero
};

struct LexError {
  LexFault fault = LexFault::kNone;
  Position where;
};

// The extent of a number in JSON form, -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
struct NumberToken {
  Position start;
  uint64_t end = 0; // offset just past the last byte
  bool negative = false;
  bool integral = true; // no fraction, no exponent
};

class Lexer {
public:
  Lexer(const uint8_t* text, uint64_t length) : text_(text), length_(length) {}

  bool at_end() const { return position_.offset == length_; }
  // Only when !at_end().
  uint8_t peek() const { return text_[position_.offset]; }
  const uint8_t* text() const { return text_; }
  uint64_t length() const { return length_; }
  const Position& position() const { return position_; }
  // Steps over `count` bytes of one line.
  void step(uint64_t count = 1) {
    position_.offset += count;
    position_.column += count;
  }
  // The scans that run once or more per token are defined here, so they
  // inline into their reader: in a metered plug-in every call of ours ends
  // in a commit. The rare paths (escapes, multi-byte UTF-8) stay calls.

  // Over spaces, tabs, line feeds and carriage returns.
  void skip_blanks() {
    while (!at_end() && is_blank(peek())) {
      if (peek() == '\n') {
        ++position_.line;
        position_.column = 0;
      }
      step();
    }
  }

  // Inside a string: over the bytes that stand for themselves, up to (not
  // over) the next backslash or closing quote; they are text()[first, end).
  // False, with error(), at a control character, malformed UTF-8 or the end.
  bool scan_run(uint64_t& first, uint64_t& end) {
    first = position_.offset;
    for (;;) {
      if (at_end()) {
        return fail(LexFault::kEndInString);
      }
      const uint8_t byte = peek();
      if (byte == '"' || byte == '\\') {
        end = position_.offset;
        return true;
      }
      if (byte < 0x20) {
        return fail(LexFault::kControlCharacter);
      }
      if (byte < 0x80) {
        step();
      } else if (!step_utf8()) {
        return false;
      }
    }
  }

  // After a backslash: the escape's code point (a pair of \u escapes makes
  // one). False, with error(), for a bad escape.
  bool scan_escape(uint32_t& code);

  // At '-' or a digit.
  [[gnu::always_inline]] bool scan_number(NumberToken& out) {
    out.start = position_;
    out.negative = peek() == '-';
    out.integral = true;
    if (out.negative) {
      step();
    }
    if (!at_end() && peek() == '0') {
      step();
      if (!at_end() && is_digit(peek())) {
        return fail(LexFault::kLeadingZero);
      }
    } else if (!scan_digits()) {
      return false;
    }
    if (!at_end() && peek() == '.') {
      out.integral = false;
      step();
      if (!scan_digits()) {
        return false;
      }
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      out.integral = false;
      step();
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        step();
      }
      if (!scan_digits()) {
        return false;
      }
    }
    out.end = position_.offset;
    return true;
  }

  // Why the last scan failed.
  const LexError& error() const { return error_; }

private:
  bool fail(LexFault fault) { return fail_at(position_, fault); }
  bool fail_at(const Position& where, LexFault fault) {
    error_ = LexError{fault, where};
    return false;
  }
  bool scan_hex4(uint32_t& code);
  // Over one well-formed UTF-8 sequence of two to four bytes.
  bool step_utf8();

  // One or more digits.
  bool scan_digits() {
    if (at_end()) {
      return fail(LexFault::kEndInNumber);
    }
    if (!is_digit(peek())) {
      return fail(LexFault::kInvalidNumber);
    }
    while (!at_end() && is_digit(peek())) {
      step();
    }
    return true;
  }

  static bool is_blank(uint8_t byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
  }
  static bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

  const uint8_t* text_;
  uint64_t length_;
  Position position_;
  LexError error_{};
};

// The value of one hex digit, or -1.
int hex_value(uint8_t byte);

// Length of the well-formed UTF-8 sequence of two to four bytes at `bytes`
// (at most `available` of them), or 0 when it is malformed: a stray
// continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF, or a sequence cut short.
uint64_t utf8_sequence_length(const uint8_t* bytes, uint64_t available);

// The UTF-8 form of a code point below U+110000 that is no surrogate, into
// `out`; returns its length (1 to 4).
uint32_t encode_utf8(uint32_t code, uint8_t out[4]);

} // namespace zelk::support::json
