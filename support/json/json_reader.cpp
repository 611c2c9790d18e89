// A recursive-descent reader. Nesting is checked on entry to every array and
// object, before the reader descends, so recursion never goes deeper than
// the nesting allowance whatever the text holds.
//
// Each read_* function returns false after recording the first failure; the
// callers then unwind by returning false in turn, and the partly built
// values are released by their owners on the way up.
#include "json_reader.h"

#include <charconv>
#include <system_error>

namespace zelk::support::json {
namespace {

// The messages that callers and tests rely on.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofArray = "EOF while parsing an array";
constexpr const char* kEofText = "EOF while parsing a string";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kKeyNotText = "key must be a string";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedObjectSeparator = "expected `,` or `}`";
constexpr const char* kExpectedArraySeparator = "expected `,` or `]`";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidLiteral = "invalid literal";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kUnpairedSurrogate = "unpaired surrogate in hex escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kInvalidUtf8 = "invalid UTF-8 in a string";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// The allowance is one byte: 128 at the start, 127 inside the outer object,
// and a nested array or object that would bring it to 0 is refused.
constexpr uint8_t kInitialDepth = 128;

bool is_blank(uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool is_digit(uint8_t byte) {
  return byte >= '0' && byte <= '9';
}

// The invalid-type error for a top-level value that is not an object,
// named after what its first byte starts.
const char* invalid_type_message(uint8_t first) {
  switch (first) {
  case '[':
    return "invalid type: array, expected a map";
  case '"':
    return "invalid type: string, expected a map";
  case 't':
  case 'f':
    return "invalid type: boolean, expected a map";
  case 'n':
    return "invalid type: null, expected a map";
  default:
    break;
  }
  if (first == '-' || is_digit(first)) {
    return "invalid type: number, expected a map";
  }
  return "invalid type: unexpected character, expected a map";
}

// The value of one hex digit, or -1.
int hex_value(uint8_t byte) {
  if (is_digit(byte)) {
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

// Length of the well-formed UTF-8 sequence of two to four bytes at `bytes`
// (at most `available` of them), or 0 when it is malformed: a stray
// continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF, or a sequence cut short.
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

// Whether a number in JSON form, already checked, is at least 1 in
// magnitude, judged from its digits and exponent alone. A conversion out of
// range is then an overflow (at least 1) or an underflow to zero (below 1).
bool at_least_one(const char* first, const char* last) {
  const char* cursor = first;
  if (*cursor == '-') {
    ++cursor;
  }
  // Decimal exponent of the leading nonzero digit, before the exponent part.
  int64_t exponent = -1;
  if (*cursor != '0') {
    while (cursor != last && is_digit(*cursor)) {
      ++exponent;
      ++cursor;
    }
  } else {
    ++cursor;
    if (cursor != last && *cursor == '.') {
      ++cursor;
      while (cursor != last && *cursor == '0') {
        --exponent;
        ++cursor;
      }
    }
  }
  while (cursor != last && *cursor != 'e' && *cursor != 'E') {
    ++cursor;
  }
  if (cursor == last) {
    return exponent >= 0;
  }
  ++cursor;
  const bool negative = *cursor == '-';
  if (*cursor == '-' || *cursor == '+') {
    ++cursor;
  }
  // Saturates far beyond any double's range, so huge exponents cannot wrap.
  int64_t stated = 0;
  while (cursor != last) {
    stated = stated > 1'000'000'000 ? stated : stated * 10 + (*cursor - '0');
    ++cursor;
  }
  return exponent + (negative ? -stated : stated) >= 0;
}

// Appends the UTF-8 form of a code point below U+110000 that is no surrogate.
void append_utf8(Text& out, uint32_t code) {
  if (code < 0x80) {
    out.push(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push(static_cast<char>(0xC0 | (code >> 6)));
    out.push(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push(static_cast<char>(0xE0 | (code >> 12)));
    out.push(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push(static_cast<char>(0xF0 | (code >> 18)));
    out.push(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Next byte to read, and where it stands in the text. Only blanks can be
// line feeds (inside a text a raw line feed is an error), so the line moves
// in skip_blanks alone.
struct Position {
  uint64_t offset = 0;
  uint64_t line = 1;
  uint64_t column = 1;
};

class Reader {
public:
  Reader(const uint8_t* text, uint64_t length) : text_(text), length_(length) {}

  ReadResult read_top_level();

private:
  // ---- Cursor -------------------------------------------------------------
  bool at_end() const { return position_.offset == length_; }
  uint8_t peek() const { return text_[position_.offset]; }
  const char* cursor() const { return reinterpret_cast<const char*>(text_ + position_.offset); }
  // Steps over `count` bytes of one line.
  void step(uint64_t count = 1) {
    position_.offset += count;
    position_.column += count;
  }
  void skip_blanks();

  // ---- Failure ------------------------------------------------------------
  bool fail(const char* message) { return fail_at(position_, message); }
  bool fail_at(const Position& where, const char* message) {
    error_ = ReadError{message, where.line, where.column};
    return false;
  }

  // ---- Nesting ------------------------------------------------------------
  bool enter() {
    --remaining_depth_;
    return remaining_depth_ != 0 || fail(kRecursionLimit);
  }
  void leave() { ++remaining_depth_; }

  // ---- Grammar --------------------------------------------------------------
  bool read_value(Value& out);
  bool read_entries(Object& out); // after the opening brace
  bool read_elements(List& out);  // after the opening bracket
  bool read_text(Text& out);      // after the opening quote
  bool read_escape();             // after the backslash, into the scratch
  bool read_hex4(uint32_t& code);
  bool read_literal(const char* word);
  bool read_number(Number& out);
  bool read_digits();
  bool convert_number(const Position& start, bool negative, bool integral, Number& out);
  void append_to_scratch(uint64_t from, uint64_t to);

  const uint8_t* text_;
  uint64_t length_;
  Position position_;
  Text scratch_;
  uint8_t remaining_depth_ = kInitialDepth;
  ReadError error_{};
};

void Reader::skip_blanks() {
  while (!at_end() && is_blank(peek())) {
    if (peek() == '\n') {
      ++position_.line;
      position_.column = 0;
    }
    step();
  }
}

ReadResult Reader::read_top_level() {
  skip_blanks();
  if (at_end()) {
    fail(kEofValue);
    return ReadResult(error_);
  }
  if (peek() != '{') {
    fail(invalid_type_message(peek()));
    return ReadResult(error_);
  }
  Object object;
  remaining_depth_ = kInitialDepth - 1;
  step();
  if (!read_entries(object)) {
    return ReadResult(error_);
  }
  remaining_depth_ = kInitialDepth;
  skip_blanks();
  if (!at_end()) {
    fail(kTrailingCharacters);
    return ReadResult(error_);
  }
  return ReadResult(std::move(object));
}

bool Reader::read_value(Value& out) {
  skip_blanks();
  if (at_end()) {
    return fail(kEofValue);
  }
  switch (peek()) {
  case '{': {
    if (!enter()) {
      return false;
    }
    step();
    Object object;
    if (!read_entries(object)) {
      return false;
    }
    leave();
    out = Value(std::move(object));
    return true;
  }
  case '[': {
    if (!enter()) {
      return false;
    }
    step();
    List list;
    if (!read_elements(list)) {
      return false;
    }
    leave();
    out = Value(std::move(list));
    return true;
  }
  case '"': {
    step();
    Text text;
    if (!read_text(text)) {
      return false;
    }
    out = Value(std::move(text));
    return true;
  }
  case 't':
    out = Value(true);
    return read_literal("true");
  case 'f':
    out = Value(false);
    return read_literal("false");
  case 'n':
    out = Value();
    return read_literal("null");
  default:
    break;
  }
  if (peek() == '-' || is_digit(peek())) {
    Number number = Number::of_unsigned(0);
    if (!read_number(number)) {
      return false;
    }
    out = Value(number);
    return true;
  }
  return fail(kExpectedValue);
}

bool Reader::read_entries(Object& out) {
  skip_blanks();
  if (!at_end() && peek() == '}') {
    step();
    return true;
  }
  ObjectBuilder entries;
  for (;;) {
    if (at_end()) {
      return fail(kEofObject);
    }
    if (peek() != '"') {
      return fail(kKeyNotText);
    }
    step();
    Text key;
    if (!read_text(key)) {
      return false;
    }
    skip_blanks();
    if (at_end()) {
      return fail(kEofObject);
    }
    if (peek() != ':') {
      return fail(kExpectedColon);
    }
    step();
    Value value;
    if (!read_value(value)) {
      return false;
    }
    entries.add(std::move(key), std::move(value));
    skip_blanks();
    if (at_end()) {
      return fail(kEofObject);
    }
    if (peek() == '}') {
      step();
      out = entries.finish();
      return true;
    }
    if (peek() != ',') {
      return fail(kExpectedObjectSeparator);
    }
    step();
    skip_blanks();
    if (!at_end() && peek() == '}') {
      return fail(kTrailingComma);
    }
  }
}

bool Reader::read_elements(List& out) {
  skip_blanks();
  if (!at_end() && peek() == ']') {
    step();
    return true;
  }
  for (;;) {
    Value value;
    if (!read_value(value)) {
      return false;
    }
    out.push(std::move(value));
    skip_blanks();
    if (at_end()) {
      return fail(kEofArray);
    }
    if (peek() == ']') {
      step();
      return true;
    }
    if (peek() != ',') {
      return fail(kExpectedArraySeparator);
    }
    step();
    skip_blanks();
    if (!at_end() && peek() == ']') {
      return fail(kTrailingComma);
    }
  }
}

void Reader::append_to_scratch(uint64_t from, uint64_t to) {
  scratch_.reserve(to - from);
  for (uint64_t i = from; i < to; ++i) {
    scratch_.push(static_cast<char>(text_[i]));
  }
}

// A text without escapes is copied straight from the input; one with escapes
// is built in the scratch buffer, which keeps its storage for the next one.
bool Reader::read_text(Text& out) {
  scratch_.clear();
  bool escaped = false;
  uint64_t run_start = position_.offset;
  for (;;) {
    if (at_end()) {
      return fail(kEofText);
    }
    const uint8_t byte = peek();
    if (byte == '"') {
      break;
    }
    if (byte == '\\') {
      append_to_scratch(run_start, position_.offset);
      escaped = true;
      step();
      if (!read_escape()) {
        return false;
      }
      run_start = position_.offset;
    } else if (byte < 0x20) {
      return fail(kControlCharacter);
    } else if (byte < 0x80) {
      step();
    } else {
      const uint64_t length =
          utf8_sequence_length(text_ + position_.offset, length_ - position_.offset);
      if (length == 0) {
        return fail(kInvalidUtf8);
      }
      step(length);
    }
  }
  if (escaped) {
    append_to_scratch(run_start, position_.offset);
    out = Text::copy_of(scratch_.span());
  } else {
    const char* first = reinterpret_cast<const char*>(text_ + run_start);
    out = Text::copy_of({first, position_.offset - run_start});
  }
  step(); // the closing quote
  return true;
}

bool Reader::read_escape() {
  if (at_end()) {
    return fail(kEofText);
  }
  const Position start = position_;
  const uint8_t byte = peek();
  step();
  switch (byte) {
  case '"':
  case '\\':
  case '/':
    scratch_.push(static_cast<char>(byte));
    return true;
  case 'b':
    scratch_.push('\b');
    return true;
  case 'f':
    scratch_.push('\f');
    return true;
  case 'n':
    scratch_.push('\n');
    return true;
  case 'r':
    scratch_.push('\r');
    return true;
  case 't':
    scratch_.push('\t');
    return true;
  case 'u':
    break;
  default:
    return fail_at(start, kInvalidEscape);
  }
  uint32_t code = 0;
  if (!read_hex4(code)) {
    return false;
  }
  if (code >= 0xDC00 && code <= 0xDFFF) {
    return fail_at(start, kUnpairedSurrogate);
  }
  if (code >= 0xD800 && code <= 0xDBFF) {
    // A leading surrogate must be followed at once by a trailing one.
    if (position_.offset + 2 > length_ || text_[position_.offset] != '\\' ||
        text_[position_.offset + 1] != 'u') {
      return fail_at(start, kUnpairedSurrogate);
    }
    step(2);
    uint32_t trailing = 0;
    if (!read_hex4(trailing)) {
      return false;
    }
    if (trailing < 0xDC00 || trailing > 0xDFFF) {
      return fail_at(start, kUnpairedSurrogate);
    }
    code = 0x10000 + ((code - 0xD800) << 10) + (trailing - 0xDC00);
  }
  append_utf8(scratch_, code);
  return true;
}

bool Reader::read_hex4(uint32_t& code) {
  for (int i = 0; i < 4; ++i) {
    if (at_end()) {
      return fail(kEofText);
    }
    const int digit = hex_value(peek());
    if (digit < 0) {
      return fail(kInvalidEscape);
    }
    code = code * 16 + static_cast<uint32_t>(digit);
    step();
  }
  return true;
}

bool Reader::read_literal(const char* word) {
  for (const char* letter = word; *letter != '\0'; ++letter) {
    if (at_end()) {
      return fail(kEofValue);
    }
    if (peek() != static_cast<uint8_t>(*letter)) {
      return fail(kInvalidLiteral);
    }
    step();
  }
  return true;
}

// One or more digits.
bool Reader::read_digits() {
  if (at_end()) {
    return fail(kEofValue);
  }
  if (!is_digit(peek())) {
    return fail(kInvalidNumber);
  }
  while (!at_end() && is_digit(peek())) {
    step();
  }
  return true;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool Reader::read_number(Number& out) {
  const Position start = position_;
  const bool negative = peek() == '-';
  if (negative) {
    step();
  }
  if (!at_end() && peek() == '0') {
    step();
    if (!at_end() && is_digit(peek())) {
      return fail(kInvalidNumber); // a leading zero
    }
  } else if (!read_digits()) {
    return false;
  }
  bool integral = true;
  if (!at_end() && peek() == '.') {
    integral = false;
    step();
    if (!read_digits()) {
      return false;
    }
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    integral = false;
    step();
    if (!at_end() && (peek() == '+' || peek() == '-')) {
      step();
    }
    if (!read_digits()) {
      return false;
    }
  }
  return convert_number(start, negative, integral, out);
}

// Integers that fit 64 bits stay exact; everything else, -0 included (to
// keep its sign), becomes the nearest double.
bool Reader::convert_number(const Position& start, bool negative, bool integral, Number& out) {
  const char* first = reinterpret_cast<const char*>(text_ + start.offset);
  const char* last = cursor();
  if (integral) {
    uint64_t magnitude = 0;
    bool fits = true;
    for (const char* digit = first + (negative ? 1 : 0); digit != last; ++digit) {
      const uint64_t value = static_cast<uint64_t>(*digit - '0');
      if (magnitude > (UINT64_MAX - value) / 10) {
        fits = false;
        break;
      }
      magnitude = magnitude * 10 + value;
    }
    if (fits && !negative) {
      out = Number::of_unsigned(magnitude);
      return true;
    }
    if (fits && magnitude != 0 && magnitude <= (UINT64_C(1) << 63)) {
      // Two's complement of the magnitude: exact down to the most negative.
      out = Number::of_negative(static_cast<int64_t>(~magnitude + 1));
      return true;
    }
  }
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    if (at_least_one(first, last)) {
      return fail_at(start, kNumberOutOfRange);
    }
    value = negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc() || result.ptr != last) {
    return fail_at(start, kInvalidNumber);
  }
  out = Number::of_double(value);
  return true;
}

} // namespace

ReadResult read_object(const uint8_t* text, uint64_t length) {
  Reader reader(text, length);
  return reader.read_top_level();
}

} // namespace zelk::support::json
