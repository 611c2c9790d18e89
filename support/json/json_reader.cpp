// A reader with an explicit stack in place of recursion. Nesting is checked
// on entry to every array and object, before its frame is pushed, so the
// stack never grows past the nesting allowance whatever the text holds.
//
// Each read_* function returns false after recording the first failure; the
// reader then returns at once, and the partly built values are released
// with the frames that hold them.
#include "json_reader.h"

#include "json_lexer.h"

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

// The message for a token the lexer refused.
const char* lex_message(LexFault fault) {
  switch (fault) {
  case LexFault::kEndInString:
    return kEofText;
  case LexFault::kControlCharacter:
    return kControlCharacter;
  case LexFault::kInvalidUtf8:
    return kInvalidUtf8;
  case LexFault::kInvalidEscape:
  case LexFault::kInvalidHexDigit:
    return kInvalidEscape;
  case LexFault::kUnpairedSurrogate:
    return kUnpairedSurrogate;
  case LexFault::kEndInNumber:
    return kEofValue;
  case LexFault::kInvalidNumber:
  case LexFault::kLeadingZero:
  case LexFault::kNone:
    break;
  }
  return kInvalidNumber;
}

// An array or object being read: what it holds so far and, in an object,
// the key whose value comes next.
struct Frame {
  bool is_object = true;
  ObjectBuilder entries;
  List list;
  Text key;
};

uint8_t closing_of(const Frame& frame) {
  return frame.is_object ? '}' : ']';
}

Value finish(Frame& frame) {
  return frame.is_object ? Value(frame.entries.finish()) : Value(std::move(frame.list));
}

class Reader {
public:
  Reader(const uint8_t* text, uint64_t length) : lexer_(text, length) {}

  ReadResult read_top_level();

private:
  // ---- Cursor -------------------------------------------------------------
  bool at_end() const { return lexer_.at_end(); }
  uint8_t peek() const { return lexer_.peek(); }
  void step() { lexer_.step(); }
  void skip_blanks() { lexer_.skip_blanks(); }

  // ---- Failure ------------------------------------------------------------
  bool fail(const char* message) { return fail_at(lexer_.position(), message); }
  bool fail_lexing() { return fail_at(lexer_.error().where, lex_message(lexer_.error().fault)); }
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
  // Nested arrays and objects are read by one loop over a fixed stack of
  // frames, not by recursion, and the readers of keys, scalars, texts and
  // numbers are inlined into it: in the plug-in every call of ours ends in a
  // commit, so reading a text costs no call per value.
  //
  // The outer object's entries, after its opening brace.
  bool read_nested(Object& out);
  // A key and the colon after it.
  [[gnu::always_inline]] bool read_key(Text& key);
  // A text, literal or number; not at the end.
  [[gnu::always_inline]] bool read_scalar(Value& out);
  // Adds `value` to `frame`, then reads a separator or the closing bracket.
  [[gnu::always_inline]] bool add_and_separate(Frame& frame, Value& value, bool& closed);
  [[gnu::always_inline]] bool read_text(Text& out); // after the opening quote
  [[gnu::always_inline]] bool read_literal(const char* word);
  [[gnu::always_inline]] bool read_number(Number& out);
  [[gnu::always_inline]] bool convert_number(const NumberToken& token, Number& out);
  void append_to_scratch(uint64_t from, uint64_t to);
  void append_to_scratch(uint32_t code);

  Lexer lexer_;
  Text scratch_;
  uint8_t remaining_depth_ = kInitialDepth;
  ReadError error_{};
};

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
  if (!read_nested(object)) {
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

bool Reader::read_nested(Object& out) {
  // The nesting allowance bounds the depth: the outer object, then at most
  // one frame per level it lets in.
  Frame frames[kInitialDepth];
  uint32_t top = 0;
  bool opened = true; // the top frame has no value yet, so it may close at once
  bool closed = false;
  Value value;
  for (;;) {
    Frame& frame = frames[top];
    skip_blanks();
    if (opened && !at_end() && peek() == closing_of(frame)) {
      step();
    } else {
      if (frame.is_object && !read_key(frame.key)) {
        return false;
      }
      skip_blanks();
      if (at_end()) {
        return fail(kEofValue);
      }
      if (peek() == '{' || peek() == '[') {
        if (!enter()) {
          return false;
        }
        frames[++top].is_object = peek() == '{';
        step();
        opened = true;
        continue;
      }
      if (!read_scalar(value) || !add_and_separate(frame, value, closed)) {
        return false;
      }
      opened = false;
      if (!closed) {
        continue;
      }
    }
    // frames[top] is complete: it becomes a value of the frame below, which
    // may complete in turn.
    do {
      if (top == 0) {
        out = frames[0].entries.finish();
        return true;
      }
      value = finish(frames[top]);
      leave();
      --top;
      if (!add_and_separate(frames[top], value, closed)) {
        return false;
      }
    } while (closed);
    opened = false;
  }
}

bool Reader::read_key(Text& key) {
  if (at_end()) {
    return fail(kEofObject);
  }
  if (peek() != '"') {
    return fail(kKeyNotText);
  }
  step();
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
  return true;
}

bool Reader::read_scalar(Value& out) {
  switch (peek()) {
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

bool Reader::add_and_separate(Frame& frame, Value& value, bool& closed) {
  if (frame.is_object) {
    frame.entries.add(std::move(frame.key), std::move(value));
  } else {
    frame.list.push(std::move(value));
  }
  skip_blanks();
  if (at_end()) {
    return fail(frame.is_object ? kEofObject : kEofArray);
  }
  const uint8_t closing = closing_of(frame);
  if (peek() == closing) {
    step();
    closed = true;
    return true;
  }
  if (peek() != ',') {
    return fail(frame.is_object ? kExpectedObjectSeparator : kExpectedArraySeparator);
  }
  step();
  skip_blanks();
  if (!at_end() && peek() == closing) {
    return fail(kTrailingComma);
  }
  closed = false;
  return true;
}

void Reader::append_to_scratch(uint64_t from, uint64_t to) {
  scratch_.reserve(to - from);
  for (uint64_t i = from; i < to; ++i) {
    scratch_.push(static_cast<char>(lexer_.text()[i]));
  }
}

void Reader::append_to_scratch(uint32_t code) {
  uint8_t bytes[4];
  const uint32_t length = encode_utf8(code, bytes);
  for (uint32_t i = 0; i < length; ++i) {
    scratch_.push(static_cast<char>(bytes[i]));
  }
}

// A text without escapes is copied straight from the input; one with escapes
// is built in the scratch buffer, which keeps its storage for the next one.
bool Reader::read_text(Text& out) {
  scratch_.clear();
  bool escaped = false;
  for (;;) {
    uint64_t first = 0;
    uint64_t end = 0;
    if (!lexer_.scan_run(first, end)) {
      return fail_lexing();
    }
    if (peek() == '"') {
      if (escaped) {
        append_to_scratch(first, end);
        out = Text::copy_of(scratch_.span());
      } else {
        out = Text::copy_of({reinterpret_cast<const char*>(lexer_.text() + first), end - first});
      }
      step(); // the closing quote
      return true;
    }
    append_to_scratch(first, end);
    escaped = true;
    step(); // the backslash
    uint32_t code = 0;
    if (!lexer_.scan_escape(code)) {
      return fail_lexing();
    }
    append_to_scratch(code);
  }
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

bool Reader::read_number(Number& out) {
  NumberToken token;
  return lexer_.scan_number(token) ? convert_number(token, out) : fail_lexing();
}

// Integers that fit 64 bits stay exact; everything else, -0 included (to
// keep its sign), becomes the nearest double.
bool Reader::convert_number(const NumberToken& token, Number& out) {
  const char* first = reinterpret_cast<const char*>(lexer_.text() + token.start.offset);
  const char* last = reinterpret_cast<const char*>(lexer_.text() + token.end);
  const bool negative = token.negative;
  const Position& start = token.start;
  if (token.integral) {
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
