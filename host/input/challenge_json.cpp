/*
 * Reads a challenge in one forward pass: read() checks for the object, read_fields handles each
 * field as it comes, and the scalar readers take numbers and strings from the shared lexer.
 * Clauses go straight into a FlatClauses, which is moved into the ChallengeRecord once the closing
 * brace is reached and the required fields have been seen. The lexer's position is the only
 * cursor, so code that may reject a token after consuming it keeps the token's start for the
 * message. Errors in the document leave as an InputError thrown by fail_at.
 */
#include "challenge_json.h"

#include "challenges/satisfiability/challenge.h"
#include "input_error.h"
#include "seed.h"
#include "support/json/json_lexer.h"
#include "untrusted_text.h"

#include <charconv>
#include <cstdint>

namespace zelk::host {
namespace {

using support::json::Lexer;
using support::json::LexFault;
using support::json::Position;
using zelk_challenges::satisfiability::kChallengeExpectation;
using zelk_challenges::satisfiability::kFieldNameExpectation;

// `text` is a view into the document, not a copy, so it is usable only while the document's text
// is.
struct NumberToken {
  std::string_view text;
  bool integer; // no fraction, no exponent
  Position start;
};

// A reader for exactly one document shape, so every error can say which
// field is wrong and where. Nothing is built that the shape does not ask
// for.
class ChallengeReader {
public:
  // Neither the text nor the file name is copied, so both must outlive the reader.
  ChallengeReader(std::string_view text, const std::string& file)
      : lexer_(reinterpret_cast<const uint8_t*>(text.data()), text.size()), file_(file) {}

  ChallengeRecord read() {
    skip_blanks();
    if (peek() != '{') {
      fail("invalid type: " + describe_next() + ", expected " + std::string(kChallengeExpectation));
    }
    ChallengeRecord challenge = read_fields();
    skip_blanks();
    // Only blanks may follow the closing brace; a second document after the first is an error.
    if (!at_end()) {
      fail("unexpected " + describe_next() + " after the challenge");
    }
    return challenge;
  }

private:
  // ---- Position and errors -------------------------------------------------

  [[noreturn]] void fail(const std::string& message) const { fail_at(lexer_.position(), message); }
  [[noreturn]] void fail_at(const Position& where, const std::string& message) const {
    throw InputError(file_, where.line, where.column, message);
  }
  // A token the lexer refused, where it stopped.
  [[noreturn]] void fail_lexing() const {
    fail_at(lexer_.error().where, lex_message(lexer_.error().fault));
  }

  // The last three faults share one message, built from what stands where the lexer stopped: for a
  // lone '-' that is "the end of the input".
  std::string lex_message(LexFault fault) const {
    switch (fault) {
    case LexFault::kEndInString:
      return "unterminated string";
    case LexFault::kControlCharacter:
      return "a control character inside a string";
    case LexFault::kInvalidUtf8:
      return "invalid UTF-8 inside a string";
    case LexFault::kInvalidEscape:
      return "invalid escape in a string";
    case LexFault::kInvalidHexDigit:
      return "invalid \\u escape in a string";
    case LexFault::kUnpairedSurrogate:
      return "an unpaired surrogate in a \\u escape";
    case LexFault::kLeadingZero:
      return "malformed number: a digit after a leading zero";
    case LexFault::kEndInNumber:
    case LexFault::kInvalidNumber:
    case LexFault::kNone:
      break;
    }
    return "malformed number: expected a digit, found " + describe_at(lexer_.error().where);
  }

  bool at_end() const { return lexer_.at_end(); }
  // '\0' at the end matches none of the characters the callers look for, so they need no end test
  // of their own; describe_at then tells the end from a real NUL byte by the offset.
  char peek() const { return at_end() ? '\0' : static_cast<char>(lexer_.peek()); }
  void step() { lexer_.step(); }
  void skip_blanks() { lexer_.skip_blanks(); }

  // What the next value is, for "invalid type" messages.
  std::string describe_next() const { return describe_at(lexer_.position()); }

  // Judges by the first character alone, so any word starting with 't' counts as a boolean.
  std::string describe_at(const Position& where) const {
    const std::string_view text = this->text();
    if (where.offset == text.size()) {
      return "the end of the input";
    }
    const char next = text[where.offset];
    switch (next) {
    case '{':
      return "a map";
    case '[':
      return "a sequence";
    case '"':
      return "a string";
    case 't':
    case 'f':
      return "a boolean";
    case 'n':
      return "null";
    default:
      if (next == '-' || (next >= '0' && next <= '9')) {
        return "a number";
      }
      return "the character " + in_quotes(std::string_view(&next, 1));
    }
  }

  void expect(char wanted) {
    skip_blanks();
    if (peek() != wanted) {
      fail("expected '" + std::string(1, wanted) + "', found " + describe_next());
    }
    step();
  }

  // ---- Containers ----------------------------------------------------------

  // Reads `[ item, ... ]`, calling read_item at each item.
  template <class ReadItem>
  void read_sequence(const std::string& expectation, ReadItem read_item) {
    skip_blanks();
    if (peek() != '[') {
      fail("invalid type: " + describe_next() + ", expected " + expectation);
    }
    step();
    skip_blanks();
    if (peek() == ']') {
      step();
      return;
    }
    // A comma always leads back to read_item, so "[1,]" fails there: ']' starts neither a literal
    // nor a clause.
    while (true) {
      read_item();
      skip_blanks();
      if (peek() == ']') {
        step();
        return;
      }
      if (peek() != ',') {
        fail("expected ',' or ']' in " + expectation + ", found " + describe_next());
      }
      step();
    }
  }

  ChallengeRecord read_fields() {
    FlatClauses clauses;
    Seed seed{};
    uint64_t num_variables = 0;
    bool has_variables = false;
    bool has_seed = false;
    bool has_clauses = false;
    step(); // '{'
    skip_blanks();
    bool first = true;
    // Only "{}" ends the loop here. After a comma `first` is false, so a '}' goes on to read_key,
    // which refuses it for want of a quote.
    while (!(first && peek() == '}')) {
      const Position key_at = lexer_.position();
      const std::string key = read_key();
      expect(':');
      if (key == "num_variables") {
        // Marking comes before the value is read, so a repeated field is reported at its second
        // key and the first value is never overwritten.
        mark_seen(has_variables, key, key_at);
        num_variables = read_num_variables();
      } else if (key == "seed") {
        mark_seen(has_seed, key, key_at);
        seed = read_seed();
      } else if (key == "clauses") {
        mark_seen(has_clauses, key, key_at);
        clauses = read_clauses();
      } else {
        fail_at(key_at, "unknown field " + in_quotes(key) + ", expected " +
                            std::string(kFieldNameExpectation) +
                            " 'num_variables', 'seed' or 'clauses'");
      }
      skip_blanks();
      if (peek() == '}') {
        break;
      }
      if (peek() != ',') {
        fail("expected ',' or '}' in " + std::string(kChallengeExpectation) + ", found " +
             describe_next());
      }
      step();
      skip_blanks();
      first = false;
    }
    // Missing fields are reported at the closing brace, the first in the order of the list below:
    // "{}" complains of 'num_variables'.
    const Position close = lexer_.position();
    step(); // '}'
    for (const auto& [seen, name] :
         {std::pair{has_variables, "num_variables"}, std::pair{has_seed, "seed"},
          std::pair{has_clauses, "clauses"}}) {
      if (!seen) {
        fail_at(close, std::string("missing field '") + name + "', expected " +
                           std::string(kChallengeExpectation));
      }
    }
    return ChallengeRecord(std::move(clauses), seed, num_variables);
  }

  std::string read_key() {
    skip_blanks();
    if (peek() != '"') {
      fail("invalid type: " + describe_next() + ", expected " + std::string(kFieldNameExpectation));
    }
    return read_string();
  }

  void mark_seen(bool& seen, const std::string& key, const Position& where) const {
    if (seen) {
      fail_at(where, "duplicate field " + in_quotes(key));
    }
    seen = true;
  }

  // ---- Fields --------------------------------------------------------------

  uint64_t read_num_variables() {
    const NumberToken number = read_number("an unsigned 64-bit integer for 'num_variables'");
    uint64_t value = 0;
    // The integer test refuses 3.0 and 3e0, whose values are whole; to_integer refuses -1, since
    // from_chars takes no minus sign for an unsigned type.
    if (!number.integer || !to_integer(number.text, value)) {
      fail_at(number.start, "'num_variables' must be an unsigned 64-bit integer, found " +
                                escaped(number.text, kQuotedBytes));
    }
    return value;
  }

  Seed read_seed() {
    skip_blanks();
    if (peek() != '"') {
      fail("invalid type: " + describe_next() + ", expected 64 hex digits for 'seed'");
    }
    // Saved before read_string moves past the token, so that a bad seed is reported where its
    // string opens.
    const Position at = lexer_.position();
    const std::string text = read_string();
    const std::optional<Seed> seed = parse_hex_seed(text);
    if (!seed) {
      fail_at(at, "'seed' must be 64 hex digits (byte 0 first), found " + in_quotes(text));
    }
    return *seed;
  }

  FlatClauses read_clauses() {
    FlatClauses clauses;
    // The outer call reads clauses and the inner one literals. "[[1, -3], []]" gives literals {1,
    // -3} and ends {2, 2}: an empty clause is kept as a repeated end.
    read_sequence("a sequence of clauses for 'clauses'", [&] {
      read_sequence("a clause (a sequence of literals)", [&] { clauses.add(read_literal()); });
      clauses.end_clause();
    });
    return clauses;
  }

  int32_t read_literal() {
    const NumberToken number = read_number("a literal (a 32-bit integer)");
    int32_t value = 0;
    // The range is that of int32_t: -2147483648 passes and 2147483648 does not. A literal 0 passes
    // too.
    if (!number.integer || !to_integer(number.text, value)) {
      fail_at(number.start,
              "literal " + escaped(number.text, kQuotedBytes) + " is not a 32-bit integer");
    }
    return value;
  }

  template <class Int>
  static bool to_integer(std::string_view text, Int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so success counts only if it consumed
    // the whole token; a value out of range comes back as an error.
    return error == std::errc() && stop == end;
  }

  // ---- Scalars -------------------------------------------------------------

  // A JSON number.
  NumberToken read_number(const std::string& expectation) {
    skip_blanks();
    // Checked before scanning, so that a string or a map is reported as a wrong type and not as a
    // malformed number.
    if (peek() != '-' && !(peek() >= '0' && peek() <= '9')) {
      fail("invalid type: " + describe_next() + ", expected " + expectation);
    }
    support::json::NumberToken token;
    if (!lexer_.scan_number(token)) {
      fail_lexing();
    }
    return NumberToken{text().substr(token.start.offset, token.end - token.start.offset),
                       token.integral, token.start};
  }

  // After the opening quote, up to and over the closing one.
  std::string read_string() {
    step(); // opening quote
    std::string value;
    for (;;) {
      uint64_t first = 0;
      uint64_t end = 0;
      if (!lexer_.scan_run(first, end)) {
        fail_lexing();
      }
      value.append(text().substr(first, end - first));
      step(); // the closing quote or the backslash
      // `end` still indexes the character just stepped over, which decides between finishing and
      // decoding an escape.
      if (text()[end] == '"') {
        return value;
      }
      uint32_t code = 0;
      if (!lexer_.scan_escape(code)) {
        fail_lexing();
      }
      // Four bytes hold the longest UTF-8 encoding of one code point. encode_utf8 fills them
      // before append reads them, since arguments are evaluated before the call.
      uint8_t bytes[4];
      value.append(reinterpret_cast<const char*>(bytes), support::json::encode_utf8(code, bytes));
    }
  }

  std::string_view text() const {
    return {reinterpret_cast<const char*>(lexer_.text()), lexer_.length()};
  }

  Lexer lexer_;
  const std::string& file_;
};

} // namespace

ChallengeRecord read_challenge_json(std::string_view text, const std::string& file) {
  return ChallengeReader(text, file).read();
}

} // namespace zelk::host
