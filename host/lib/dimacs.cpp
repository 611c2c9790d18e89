/*
 * Reads DIMACS CNF text into a challenge record and writes challenges back out as such text.
 * Reading goes line by line and token by token; the reader's fields carry the header's counts, the
 * clause being built and the line numbers for messages. Literals are checked against the header as
 * they arrive, so the header must come first, while the clause total can be settled only at the
 * end. Writing gathers text in a buffer that is flushed in chunks.
 */
#include "dimacs.h"

#include "input_error.h"
#include "untrusted_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

namespace zelk::host {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits one line into blank-separated tokens.
class Tokens {
public:
  explicit Tokens(std::string_view line) : rest_(line) {}

  // Returns a view into the line, or nothing once only blanks are left. The blank after a token
  // stays in rest_ and is skipped by the next call.
  std::optional<std::string_view> next() {
    size_t start = 0;
    while (start < rest_.size() && is_blank(rest_[start])) {
      ++start;
    }
    if (start == rest_.size()) {
      return std::nullopt;
    }
    size_t end = start;
    while (end < rest_.size() && !is_blank(rest_[end])) {
      ++end;
    }
    const std::string_view token = rest_.substr(start, end - start);
    rest_.remove_prefix(end);
    return token;
  }

private:
  std::string_view rest_;
};

enum class Number { kOk, kNotInteger, kOutOfRange };

// A decimal integer, optionally negative: nothing else is a DIMACS number.
template <class Int>
Number parse_number(std::string_view token, Int& value) {
  // An empty token and a lone minus both leave no digits and are refused. A plus sign fails the
  // digit check below.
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
  // Only digits are left by now, so for a signed type a failure means overflow. For an unsigned
  // type a minus sign ends here as well, so -5 is out of range.
  const auto [stop, error] = std::from_chars(token.data(), end, value);
  return error == std::errc() && stop == end ? Number::kOk : Number::kOutOfRange;
}

class DimacsReader {
public:
  explicit DimacsReader(const std::string& file) : file_(file) {}

  // Use a reader for one text only: the clauses are moved out at the end and the counters are
  // never reset.
  ChallengeRecord read(std::string_view text) {
    while (!text.empty() && !ended_) {
      const size_t newline = text.find('\n');
      ++line_;
      read_line(text.substr(0, newline));
      text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    finish();
    return ChallengeRecord(std::move(clauses_), Seed{}, declared_variables_);
  }

private:
  [[noreturn]] void fail(uint64_t line, const std::string& message) const {
    throw InputError(file_, line, message);
  }

  void read_line(std::string_view line) {
    Tokens tokens(line);
    const std::optional<std::string_view> first = tokens.next();
    // Only a line's first token can start a comment, and its first letter decides. Such a line may
    // also stand between the lines of one clause.
    if (!first || (*first)[0] == 'c') {
      return; // blank or comment
    }
    // Ends the input: read stops at this line, and whatever follows is not looked at.
    if ((*first)[0] == '%') {
      ended_ = true;
      return;
    }
    if (*first == "p") {
      read_header(tokens);
      return;
    }
    // A clause ends at its 0 and not at the line's end, so it may span lines, and one line may
    // hold several.
    for (std::optional<std::string_view> token = first; token; token = tokens.next()) {
      read_literal(*token);
    }
  }

  void read_header(Tokens& tokens) {
    if (header_line_ != 0) {
      fail(line_, "a second header (the first is on line " + std::to_string(header_line_) + ")");
    }
    const std::optional<std::string_view> format = tokens.next();
    const std::optional<std::string_view> variables = tokens.next();
    const std::optional<std::string_view> clauses = tokens.next();
    // An absent format compares unequal to "cnf", and the extra next() refuses a fifth token. The
    // counts are unsigned, so negative ones fail to parse.
    const bool well_formed = format == "cnf" && variables && clauses && !tokens.next() &&
                             parse_number(*variables, declared_variables_) == Number::kOk &&
                             parse_number(*clauses, declared_clauses_) == Number::kOk;
    if (!well_formed) {
      fail(line_, "malformed header: expected 'p cnf VARIABLES CLAUSES' with two non-negative "
                  "64-bit integers");
    }
    header_line_ = line_;
    // The header's count is a claim, not a promise: reserve no more than a
    // modest amount on its word.
    clauses_.ends.reserve(std::min<uint64_t>(declared_clauses_, 1 << 20));
  }

  void read_literal(std::string_view token) {
    int64_t value = 0;
    switch (parse_number(token, value)) {
    case Number::kNotInteger:
      fail(line_, in_quotes(token) + " is not an integer");
    case Number::kOutOfRange:
      fail(line_, in_quotes(token) + " does not fit in 32 bits");
    case Number::kOk:
      break;
    }
    // Parsed as 64 bits first, so 3000000000 parses and is refused here, while longer numbers were
    // refused above with the same message.
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      fail(line_, in_quotes(token) + " does not fit in 32 bits");
    }
    if (header_line_ == 0) {
      fail(line_, "a clause before the 'p cnf VARIABLES CLAUSES' header");
    }
    if (value == 0) {
      end_clause();
      return;
    }
    // Negated in 64 bits, so even the smallest 32-bit literal has a magnitude. After `p cnf 3 2`,
    // literal -4 gives variable 4 and is refused.
    const uint64_t variable = value < 0 ? static_cast<uint64_t>(-value) : value;
    if (variable > declared_variables_) {
      fail(line_, "literal " + escaped(token, kQuotedBytes) + " is outside 1.." +
                      std::to_string(declared_variables_) + " (the header declares " +
                      std::to_string(declared_variables_) + " variables)");
    }
    // Remembers where the clause began, so that later errors can point there even if it spans
    // lines.
    if (!clauses_.clause_open()) {
      clause_line_ = line_;
    }
    clauses_.add(static_cast<int32_t>(value));
  }

  void end_clause() {
    // A 0 with no literals before it is an empty clause, which counts like any other and starts on
    // the current line.
    const uint64_t starts_on = clauses_.clause_open() ? clause_line_ : line_;
    // Tested before counting: with 2 declared, the third 0 fails.
    if (clause_count_ == declared_clauses_) {
      fail(starts_on, "more clauses than the " + std::to_string(declared_clauses_) +
                          " that the header on line " + std::to_string(header_line_) + " declares");
    }
    clauses_.end_clause();
    ++clause_count_;
  }

  // The order picks the more helpful message: a missing final 0 also leaves the count short, so
  // the open clause is checked first. The count can only be too low here, as end_clause refuses
  // any excess.
  void finish() const {
    if (header_line_ == 0) {
      fail(line_ == 0 ? 1 : line_, "no 'p cnf VARIABLES CLAUSES' header");
    }
    if (clauses_.clause_open()) {
      fail(line_,
           "the last clause (from line " + std::to_string(clause_line_) + ") does not end with 0");
    }
    if (clause_count_ != declared_clauses_) {
      fail(header_line_, "the header declares " + std::to_string(declared_clauses_) +
                             " clauses, but the file has " + std::to_string(clause_count_));
    }
  }

  const std::string& file_;
  FlatClauses clauses_;
  uint64_t line_ = 0;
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

ChallengeRecord read_dimacs(std::string_view text, const std::string& file) {
  return DimacsReader(file).read(text);
}

void write_dimacs(std::ostream& out, const ChallengeData& challenge,
                  const std::vector<std::string>& comments) {
  // The record borrows from the challenge, which outlives it here, so no literals are copied.
  const ChallengeRecord record(challenge);
  write_dimacs(out, *record.get(), comments);
}

// Each comment must be a single line, because only its start gets the `c ` prefix. The seed is not
// written, so a caller who needs it must put it in a comment.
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
  // The clause {1, -2} becomes `1 -2 0`, and an empty one becomes `0`.
  for (uint64_t c = 0; c < challenge.clauses.length; ++c) {
    const zelk_clause& clause = challenge.clauses.data[c];
    for (uint64_t i = 0; i < clause.length; ++i) {
      append_number(buffer, clause.data[i]);
      buffer += ' ';
    }
    buffer += "0\n";
    // Checked once per clause, so the buffer can exceed the chunk size by up to one clause.
    if (buffer.size() >= kChunk) {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
    }
  }
  // Writes what is left, which for a small challenge is everything, header included.
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

} // namespace zelk::host
