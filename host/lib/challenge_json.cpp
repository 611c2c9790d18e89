/*
 * Parses a challenge from JSON text in one forward pass, straight into a ChallengeData. The
 * reader's position and line number are the state its methods share: each one leaves the position
 * just after what it read, so the caller skips blanks before looking for a separator. Numbers and
 * the seed are first cut out as text and then converted, which lets messages quote what was found.
 * Any problem throws InputError with a line and ends the parse, so a partial challenge is never
 * returned.
 */
#include "challenge_json.h"

#include "challenges/satisfiability/challenge.h"
#include "input_error.h"
#include "seed.h"

#include <charconv>
#include <cstdint>

namespace zelk::host {
namespace {

using zelk_challenges::satisfiability::kChallengeExpectation;
using zelk_challenges::satisfiability::kFieldNameExpectation;

// The text is a view into the input, kept as written so that errors can quote it. 1.0 and 1e3 are
// not integers here, though their values are whole.
struct NumberToken {
  std::string_view text;
  bool integer; // no fraction, no exponent
};

// A reader for exactly one document shape, so every error can say which
// field is wrong and on which line. It keeps its own position; nothing is
// built that the shape does not ask for.
class ChallengeReader {
public:
  // Only a view of the text and a reference to the file name are kept, so both must outlive the
  // reader.
  ChallengeReader(std::string_view text, const std::string& file) : text_(text), file_(file) {}

  ChallengeData read() {
    skip_blanks();
    if (peek() != '{') {
      fail("invalid type: " + describe_next() + ", expected " + std::string(kChallengeExpectation));
    }
    ChallengeData challenge = read_fields();
    skip_blanks();
    if (!at_end()) {
      fail("unexpected " + describe_next() + " after the challenge");
    }
    return challenge;
  }

private:
  // ---- Position and errors -------------------------------------------------

  [[noreturn]] void fail(const std::string& message) const { fail_at(line_, message); }
  [[noreturn]] void fail_at(uint64_t line, const std::string& message) const {
    throw InputError(file_, line, message);
  }

  bool at_end() const { return pos_ == text_.size(); }
  // The end reads as '\0', so a test for a wanted character fails there without a check of its
  // own. A real NUL byte looks the same, which is why describe_next asks at_end first.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      // Adds one for a newline and nothing otherwise. Lines are counted only here, which is enough
      // because read_string rejects a raw newline.
      line_ += peek() == '\n';
      ++pos_;
    }
  }

  // What the next value is, for "invalid type" messages.
  std::string describe_next() const {
    if (at_end()) {
      return "the end of the input";
    }
    switch (peek()) {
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
      if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
        return "a number";
      }
      return "the character '" + std::string(1, peek()) + "'";
    }
  }

  void expect(char wanted) {
    skip_blanks();
    if (peek() != wanted) {
      fail("expected '" + std::string(1, wanted) + "', found " + describe_next());
    }
    ++pos_;
  }

  // ---- Containers ----------------------------------------------------------

  // Reads `[ item, ... ]`, calling read_item at each item.
  template <class ReadItem>
  void read_sequence(const std::string& expectation, ReadItem read_item) {
    skip_blanks();
    if (peek() != '[') {
      fail("invalid type: " + describe_next() + ", expected " + expectation);
    }
    ++pos_;
    skip_blanks();
    if (peek() == ']') {
      ++pos_;
      return;
    }
    // An item must follow each comma, so `[1,]` fails when the item reader meets the bracket.
    while (true) {
      read_item();
      skip_blanks();
      if (peek() == ']') {
        ++pos_;
        return;
      }
      if (peek() != ',') {
        fail("expected ',' or ']' in " + expectation + ", found " + describe_next());
      }
      ++pos_;
    }
  }

  // Takes the fields in any order, each exactly once. The caller has already seen the opening
  // brace.
  ChallengeData read_fields() {
    ChallengeData challenge;
    bool has_variables = false;
    bool has_seed = false;
    bool has_clauses = false;
    ++pos_; // '{'
    skip_blanks();
    bool first = true;
    // A closing brace is accepted here only before the first field. After a comma it reaches
    // read_key, which fails, so a trailing comma is an error.
    while (!(first && peek() == '}')) {
      // Saved now because blanks before the colon may hold newlines, and errors about the key
      // should name the key's own line.
      const uint64_t key_line = line_;
      const std::string key = read_key();
      expect(':');
      if (key == "num_variables") {
        mark_seen(has_variables, key, key_line);
        challenge.num_variables = read_num_variables();
      } else if (key == "seed") {
        mark_seen(has_seed, key, key_line);
        challenge.seed = read_seed();
      } else if (key == "clauses") {
        mark_seen(has_clauses, key, key_line);
        challenge.clauses = read_clauses();
      } else {
        fail_at(key_line, "unknown field '" + key + "', expected " +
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
      ++pos_;
      skip_blanks();
      first = false;
    }
    ++pos_; // '}'
    // Only the first missing field in this order is reported, on the closing brace's line: `{}` is
    // told about num_variables.
    for (const auto& [seen, name] :
         {std::pair{has_variables, "num_variables"}, std::pair{has_seed, "seed"},
          std::pair{has_clauses, "clauses"}}) {
      if (!seen) {
        fail(std::string("missing field '") + name + "', expected " +
             std::string(kChallengeExpectation));
      }
    }
    return challenge;
  }

  std::string read_key() {
    skip_blanks();
    if (peek() != '"') {
      fail("invalid type: " + describe_next() + ", expected " + std::string(kFieldNameExpectation));
    }
    return read_string();
  }

  // Runs before the value is read, so a repeated key is reported at the key whatever follows it.
  void mark_seen(bool& seen, const std::string& key, uint64_t line) const {
    if (seen) {
      fail_at(line, "duplicate field '" + key + "'");
    }
    seen = true;
  }

  // ---- Fields --------------------------------------------------------------

  uint64_t read_num_variables() {
    const NumberToken number = read_number("an unsigned 64-bit integer for 'num_variables'");
    uint64_t value = 0;
    // from_chars takes no minus sign for an unsigned type, so -1 fails here, as does
    // 18446744073709551616, one more than the largest value.
    if (!number.integer || !to_integer(number.text, value)) {
      fail("'num_variables' must be an unsigned 64-bit integer, found " + std::string(number.text));
    }
    return value;
  }

  Seed read_seed() {
    skip_blanks();
    if (peek() != '"') {
      fail("invalid type: " + describe_next() + ", expected 64 hex digits for 'seed'");
    }
    const std::string text = read_string();
    const std::optional<Seed> seed = parse_hex_seed(text);
    if (!seed) {
      fail("'seed' must be 64 hex digits (byte 0 first), found \"" + text + "\"");
    }
    return *seed;
  }

  std::vector<std::vector<int32_t>> read_clauses() {
    std::vector<std::vector<int32_t>> clauses;
    read_sequence("a sequence of clauses for 'clauses'", [&] {
      // The reference stays valid while the inner sequence is read, because clauses grows only
      // when the next clause begins.
      std::vector<int32_t>& clause = clauses.emplace_back();
      read_sequence("a clause (a sequence of literals)", [&] { clause.push_back(read_literal()); });
    });
    return clauses;
  }

  // Checks only the width. Zero and variables above num_variables pass, since num_variables may
  // come later in the document.
  int32_t read_literal() {
    const NumberToken number = read_number("a literal (a 32-bit integer)");
    int32_t value = 0;
    if (!number.integer || !to_integer(number.text, value)) {
      fail("literal " + std::string(number.text) + " is not a 32-bit integer");
    }
    return value;
  }

  template <class Int>
  static bool to_integer(std::string_view text, Int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Both tests are needed: the error catches overflow, such as 2147483648 for an int32_t, and
    // the end check refuses text that was only partly consumed.
    return error == std::errc() && stop == end;
  }

  // ---- Scalars -------------------------------------------------------------

  bool digit_next() const { return peek() >= '0' && peek() <= '9'; }

  void skip_digits() {
    while (digit_next()) {
      ++pos_;
    }
  }

  // A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  NumberToken read_number(const std::string& expectation) {
    skip_blanks();
    const size_t start = pos_;
    if (peek() == '-') {
      ++pos_;
    }
    if (!digit_next()) {
      pos_ = start;
      fail("invalid type: " + describe_next() + ", expected " + expectation);
    }
    // A leading zero stands alone. For 012 the token is 0, and the caller then fails on the 1
    // where it wants a separator.
    if (peek() == '0') {
      ++pos_;
    } else {
      skip_digits();
    }
    bool integer = true;
    if (peek() == '.') {
      integer = false;
      ++pos_;
      require_digit();
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') {
        ++pos_;
      }
      require_digit();
    }
    return NumberToken{text_.substr(start, pos_ - start), integer};
  }

  void require_digit() {
    if (!digit_next()) {
      fail("malformed number: expected a digit, found " + describe_next());
    }
    skip_digits();
  }

  // The position must be on the opening quote, which the callers check. Bytes from 0x80 up are
  // copied as they are, with no check that they form valid UTF-8.
  std::string read_string() {
    ++pos_; // opening quote
    std::string value;
    while (true) {
      if (at_end()) {
        fail("unterminated string");
      }
      const char c = text_[pos_++];
      if (c == '"') {
        return value;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("a control character inside a string");
      }
      if (c == '\\') {
        read_escape(value);
      } else {
        value += c;
      }
    }
  }

  void read_escape(std::string& value) {
    if (at_end()) {
      fail("unterminated string");
    }
    const char c = peek();
    ++pos_;
    switch (c) {
    case '"':
    case '\\':
    case '/':
      value += c;
      return;
    case 'b':
      value += '\b';
      return;
    case 'f':
      value += '\f';
      return;
    case 'n':
      value += '\n';
      return;
    case 'r':
      value += '\r';
      return;
    case 't':
      value += '\t';
      return;
    case 'u':
      append_utf8(value, read_code_point());
      return;
    default:
      fail("invalid escape in a string");
    }
  }

  // Shifts in four bits per digit, so 00e9 gives 0xE9. The end of the input reads as '\0', which
  // is no digit, so a short escape fails too.
  uint32_t read_hex4() {
    uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = peek();
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) {
        fail("invalid \\u escape in a string");
      }
      unit = unit << 4 | static_cast<uint32_t>(digit);
      ++pos_;
    }
    return unit;
  }

  // Code points above 0xFFFF come as two escapes, a high surrogate (D800 to DBFF) and then a low
  // one (DC00 to DFFF). Either one alone is an error, since it stands for no character.
  uint32_t read_code_point() {
    const uint32_t unit = read_hex4();
    if (unit < 0xD800 || unit > 0xDFFF) {
      return unit;
    }
    if (unit > 0xDBFF || text_.substr(pos_, 2) != "\\u") {
      fail("an unpaired surrogate in a \\u escape");
    }
    pos_ += 2;
    const uint32_t low = read_hex4();
    if (low < 0xDC00 || low > 0xDFFF) {
      fail("an unpaired surrogate in a \\u escape");
    }
    // Each surrogate carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }

  // The first byte's high bits tell the length and each later byte carries six bits. 0xE9 takes
  // two bytes: 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
  static void append_utf8(std::string& value, uint32_t code) {
    if (code < 0x80) {
      value += static_cast<char>(code);
    } else if (code < 0x800) {
      value += static_cast<char>(0xC0 | code >> 6);
      value += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      value += static_cast<char>(0xE0 | code >> 12);
      value += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      value += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      value += static_cast<char>(0xF0 | code >> 18);
      value += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      value += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      value += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  uint64_t line_ = 1;
  const std::string& file_;
};

} // namespace

ChallengeData read_challenge_json(std::string_view text, const std::string& file) {
  return ChallengeReader(text, file).read();
}

} // namespace zelk::host
