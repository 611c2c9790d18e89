/*
 * Turns DIMACS text into a ChallengeRecord and writes challenges back as text. Input flows from a
 * ByteSource through feed, which cuts it into tokens, to token, which picks their meaning from the
 * state of the current line and hands them to read_header or read_literal. A token cut by a
 * chunk's end waits in carried_ until later input, or the end of the text, completes it. The
 * header's counts bound the literals and clauses as they arrive, and finish checks what only the
 * end can show. A reader serves one read, since its clauses are moved out.
 */
#include "dimacs.h"

#include "input_error.h"
#include "untrusted_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

namespace zelk::host {
namespace {

// Newline is left out because it ends a line and so changes state; counting '\r' as blank lets
// files with CRLF line ends through.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

enum class Number { kOk, kNotInteger, kOutOfRange };

// A decimal integer, optionally negative: nothing else is a DIMACS number.
template <class Int>
Number parse_number(std::string_view token, Int& value) {
  // An empty token and a lone "-" both have no digits left after the sign, so both stop at the
  // next test.
  const size_t digits_from = !token.empty() && token[0] == '-' ? 1 : 0;
  if (digits_from == token.size()) {
    return Number::kNotInteger;
  }
  for (size_t i = digits_from; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') {
      return Number::kNotInteger;
    }
  }
  const char* end = token.data() + token.size();
  // Only digits remain by now, so a failure here means the value does not fit Int. That includes a
  // minus sign when Int is unsigned: "-3" gives kOutOfRange.
  const auto [stop, error] = std::from_chars(token.data(), end, value);
  return error == std::errc() && stop == end ? Number::kOk : Number::kOutOfRange;
}

// A token cut by the end of a chunk is carried into the next; beyond this
// many bytes it cannot be a number or a keyword, so only its first bytes
// (more than a message quotes) and whether it was all digits are kept.
constexpr size_t kLongestCarried = 64;

// Reads the text chunk by chunk as it arrives, so that only the challenge
// itself is held: comment lines are skipped unread, and a token never grows
// past kLongestCarried.
class DimacsReader {
public:
  // Only a reference to the name is kept, so the string must outlive the reader.
  explicit DimacsReader(const std::string& file) : file_(file) {}

  ChallengeRecord read(ByteSource& text) {
    std::vector<char> buffer(1 << 16);
    while (!ended_) {
      const size_t got = text.read(buffer.data(), buffer.size());
      if (got == 0) {
        break;
      }
      feed(std::string_view(buffer.data(), got));
    }
    // Text that stops without a newline or blank leaves its last token in carried_; it must be
    // delivered before finish judges the totals.
    if (!ended_) {
      end_token();
    }
    finish();
    return ChallengeRecord(std::move(clauses_), Seed{}, declared_variables_);
  }

private:
  enum class Line { kStart, kComment, kHeader, kClauses };

  [[noreturn]] void fail(uint64_t line, const std::string& message) const {
    throw InputError(file_, line, message);
  }

  void feed(std::string_view chunk) {
    size_t at = 0;
    if (carrying_) {
      at = token_end(chunk, 0);
      carry(chunk.substr(0, at));
      // The token fills this whole chunk too and may go on in the next.
      if (at == chunk.size()) {
        return;
      }
      end_token();
    }
    while (at < chunk.size() && !ended_) {
      if (line_ == Line::kComment) {
        // Jumping straight to the newline leaves it for the code below, which ends the line.
        // Without one in this chunk, line_ stays kComment and the next chunk resumes the skip.
        const size_t newline = chunk.find('\n', at);
        if (newline == std::string_view::npos) {
          return;
        }
        at = newline;
      }
      begin_line_if_new();
      const char c = chunk[at];
      if (c == '\n') {
        end_line();
        ++at;
      } else if (is_blank(c)) {
        ++at;
      } else {
        const size_t end = token_end(chunk, at);
        // A token that touches the chunk's end may be incomplete: "12" here and "3 " in the next
        // chunk are the one number 123.
        if (end == chunk.size()) {
          carrying_ = true;
          carried_.clear();
          carried_digits_only_ = true;
          carry(chunk.substr(at));
          return;
        }
        token(chunk.substr(at, end - at));
        at = end;
      }
    }
  }

  static size_t token_end(std::string_view chunk, size_t from) {
    while (from < chunk.size() && chunk[from] != '\n' && !is_blank(chunk[from])) {
      ++from;
    }
    return from;
  }

  // With 60 bytes already carried and a part of 10, room is 4: four bytes are appended, the other
  // six are only tested for being digits, and the token is marked too long.
  void carry(std::string_view part) {
    const size_t room = kLongestCarried - std::min(kLongestCarried, carried_.size());
    carried_.append(part.substr(0, room));
    // The min keeps substr's start inside the part, as a start past its end would throw.
    for (const char c : part.substr(std::min(room, part.size()))) {
      carried_digits_only_ = carried_digits_only_ && c >= '0' && c <= '9';
    }
    carried_too_long_ = carried_too_long_ || part.size() > room;
  }

  // The carried token, if any, ends here.
  void end_token() {
    if (!carrying_) {
      return;
    }
    // Cleared before the token is handled, while carried_too_long_ is cleared after it, because
    // number_of reads that flag during the call.
    carrying_ = false;
    token(carried_);
    carried_too_long_ = false;
  }

  // Lines are counted as they begin, so a final newline starts none.
  void begin_line_if_new() {
    if (!line_begun_) {
      ++line_number_;
      line_begun_ = true;
    }
  }

  void end_line() {
    // A header is judged when its line ends, since only then is it known that no token is absent.
    if (line_ == Line::kHeader) {
      read_header();
    }
    line_ = Line::kStart;
    line_begun_ = false;
  }

  // The token must not be empty, as its first byte is read unchecked. Keywords count only as the
  // first token of a line; "c" and "%" match by first byte, "p" only as the whole token.
  void token(std::string_view token) {
    switch (line_) {
    case Line::kStart:
      if (token[0] == 'c') {
        line_ = Line::kComment;
      } else if (token[0] == '%') {
        ended_ = true;
      } else if (token == "p") {
        line_ = Line::kHeader;
        header_.clear();
      } else {
        line_ = Line::kClauses;
        read_literal(token);
      }
      return;
    case Line::kHeader:
      // Failing at the fourth token keeps a very long header line from filling memory.
      if (header_.size() == 3) {
        malformed_header();
      }
      header_.emplace_back(token);
      return;
    case Line::kClauses:
      read_literal(token);
      return;
    case Line::kComment:
      return;
    }
  }

  [[noreturn]] void malformed_header() const {
    fail(line_number_, "malformed header: expected 'p cnf VARIABLES CLAUSES' with two "
                       "non-negative 64-bit integers");
  }

  void read_header() {
    // Lines count from 1, so 0 means no header yet. This test comes before the parsing below,
    // which would overwrite the first header's counts.
    if (header_line_ != 0) {
      fail(line_number_,
           "a second header (the first is on line " + std::to_string(header_line_) + ")");
    }
    // The size test must come first, as it guards the indexing after it.
    const bool well_formed = header_.size() == 3 && header_[0] == "cnf" &&
                             number_of(header_[1], declared_variables_) == Number::kOk &&
                             number_of(header_[2], declared_clauses_) == Number::kOk;
    if (!well_formed) {
      malformed_header();
    }
    header_line_ = line_number_;
    // The header's count is a claim, not a promise: reserve no more than a
    // modest amount on its word.
    clauses_.ends.reserve(std::min<uint64_t>(declared_clauses_, 1 << 20));
  }

  // parse_number, for a token that may have been carried and cut short.
  template <class Int>
  Number number_of(std::string_view token, Int& value) const {
    const Number kept = parse_number(token, value);
    // The kept bytes alone can mislead: a literal of 64 zeros and then 7 would parse as 0 and end
    // the clause. With the flag set it is out of range, or no integer if a dropped byte was not a
    // digit.
    if (!carried_too_long_ || kept == Number::kNotInteger) {
      return kept;
    }
    return carried_digits_only_ ? Number::kOutOfRange : Number::kNotInteger;
  }

  // Parsing into 64 bits lets the range test below tell a too large literal from a valid one. The
  // first two cases need no break because fail does not return.
  void read_literal(std::string_view token) {
    int64_t value = 0;
    switch (number_of(token, value)) {
    case Number::kNotInteger:
      fail(line_number_, in_quotes(token) + " is not an integer");
    case Number::kOutOfRange:
      fail(line_number_, in_quotes(token) + " does not fit in 32 bits");
    case Number::kOk:
      break;
    }
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      fail(line_number_, in_quotes(token) + " does not fit in 32 bits");
    }
    if (header_line_ == 0) {
      fail(line_number_, "a clause before the 'p cnf VARIABLES CLAUSES' header");
    }
    if (value == 0) {
      end_clause();
      return;
    }
    // Negating in 64 bits cannot overflow here, even for -2147483648.
    const uint64_t variable = value < 0 ? static_cast<uint64_t>(-value) : value;
    if (variable > declared_variables_) {
      fail(line_number_, "literal " + escaped(token, kQuotedBytes) + " is outside 1.." +
                             std::to_string(declared_variables_) + " (the header declares " +
                             std::to_string(declared_variables_) + " variables)");
    }
    if (!clauses_.clause_open()) {
      clause_line_ = line_number_;
    }
    clauses_.add(static_cast<int32_t>(value));
  }

  void end_clause() {
    // A lone 0 is an empty clause, which has no first literal, so it starts on the current line.
    const uint64_t starts_on = clauses_.clause_open() ? clause_line_ : line_number_;
    // Tested before the clause is stored, so clause_count_ never exceeds the declared count.
    if (clause_count_ == declared_clauses_) {
      fail(starts_on, "more clauses than the " + std::to_string(declared_clauses_) +
                          " that the header on line " + std::to_string(header_line_) + " declares");
    }
    clauses_.end_clause();
    ++clause_count_;
  }

  void finish() {
    if (line_ == Line::kHeader) {
      read_header(); // a header on the last line, without a newline
    }
    if (header_line_ == 0) {
      fail(line_number_ == 0 ? 1 : line_number_, "no 'p cnf VARIABLES CLAUSES' header");
    }
    if (clauses_.clause_open()) {
      fail(line_number_,
           "the last clause (from line " + std::to_string(clause_line_) + ") does not end with 0");
    }
    // Too many clauses have failed already in end_clause, so a mismatch here means too few.
    if (clause_count_ != declared_clauses_) {
      fail(header_line_, "the header declares " + std::to_string(declared_clauses_) +
                             " clauses, but the file has " + std::to_string(clause_count_));
    }
  }

  const std::string& file_;
  FlatClauses clauses_;
  Line line_ = Line::kStart;
  bool line_begun_ = false;
  std::vector<std::string> header_; // the tokens after 'p'
  std::string carried_;
  bool carrying_ = false;
  bool carried_too_long_ = false;
  bool carried_digits_only_ = true;
  uint64_t line_number_ = 0;
  uint64_t header_line_ = 0;
  uint64_t clause_line_ = 0;
  uint64_t declared_variables_ = 0;
  uint64_t declared_clauses_ = 0;
  uint64_t clause_count_ = 0;
  bool ended_ = false;
};

template <class Int>
void append_number(std::string& buffer, Int value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error; // 24 characters hold every 64-bit integer
  buffer.append(digits, end);
}

} // namespace

ChallengeRecord read_dimacs(ByteSource& text, const std::string& file) {
  return DimacsReader(file).read(text);
}

ChallengeRecord read_dimacs(std::string_view text, const std::string& file) {
  StringSource source(text);
  return read_dimacs(source, file);
}

void write_dimacs(std::ostream& out, const ChallengeData& challenge,
                  const std::vector<std::string>& comments) {
  const ChallengeRecord record(challenge);
  write_dimacs(out, *record.get(), comments);
}

void write_dimacs(std::ostream& out, const zelk_challenge& challenge,
                  const std::vector<std::string>& comments) {
  std::string buffer;
  for (const std::string& comment : comments) {
    buffer += "c ";
    buffer += comment;
    buffer += '\n';
  }
  buffer += "p cnf ";
  append_number(buffer, challenge.num_variables);
  buffer += ' ';
  append_number(buffer, challenge.clauses.length);
  buffer += '\n';
  // Written in chunks, so a large challenge never needs a second copy.
  constexpr size_t kChunk = 1 << 16;
  // Clauses are written whole before the size is tested, so the buffer can pass kChunk by up to
  // one clause.
  for (uint64_t c = 0; c < challenge.clauses.length; ++c) {
    const zelk_clause& clause = challenge.clauses.data[c];
    for (uint64_t i = 0; i < clause.length; ++i) {
      append_number(buffer, clause.data[i]);
      buffer += ' ';
    }
    buffer += "0\n";
    if (buffer.size() >= kChunk) {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
    }
  }
  // Writes what is left below kChunk, which for a small challenge is the entire text.
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

} // namespace zelk::host
