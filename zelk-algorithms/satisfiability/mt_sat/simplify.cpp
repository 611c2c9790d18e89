#include "simplify.h"

#include "support/slice.h"

#include <span>

namespace zelk_algorithms::satisfiability::mt_sat {
namespace {

using zelk::support::Place;
using zelk::support::Slice;

// Literals of the host's clause records up to the first that the copy will
// refuse (a malformed record, or one too long to request), so that the
// copy faults where the plain arrays' copy would, after the same requests.
uint64_t literals_before_refusal(const Slice<zelk_clause>& clauses) {
  uint64_t literals = 0;
  for (const zelk_clause& clause : clauses) {
    if (clause.length > clause.capacity ||
        clause.length > INT64_MAX / WorkingClauses::kLiteralBytes - literals) {
      break;
    }
    literals += clause.length;
  }
  return literals;
}

WorkingClauses copy_clauses(const zelk_challenge& challenge) {
  const auto clauses = Slice<zelk_clause>::of(challenge.clauses);
  uint64_t room = literals_before_refusal(clauses);
  WorkingClauses copy(clauses.size(), room);
  for (const zelk_clause& clause : clauses) {
    const auto literals = Slice<int32_t>::of(clause);
    if (literals.size() > room) [[unlikely]] {
      zelk::support::raise_capacity_overflow(); // the lengths add up past any size
    }
    room -= literals.size();
    int32_t* to = copy.open(literals.size());
    for (uint64_t i = 0; i < literals.size(); ++i) {
      to[i] = literals.begin()[i];
    }
    copy.close(literals.size());
  }
  copy.settle();
  return copy;
}

bool occurs_in(std::span<const int32_t> literals, int32_t literal) {
  for (const int32_t other : literals) {
    if (other == literal) {
      return true;
    }
  }
  return false;
}

// One pass: `forced` flags set by a unit clause take effect for every later
// clause of the same pass.
//
// The clauses a pass kept have checked literals, none repeated and no
// complementary pair, so a pass over them (`clean`) looks only at the forced
// values: the scans could find nothing there, and it makes exactly the
// changes a full pass would.
class Pass {
public:
  Pass(Simplification& state, uint64_t num_variables)
      : state_(state), num_variables_(num_variables),
        out_(state.clauses.size(), state.clauses.literal_count()) {}

  // Returns false on a contradiction.
  template <bool clean>
  bool run() {
    const WorkingClauses& clauses = state_.clauses;
    for (uint64_t k = 0; k < clauses.size(); ++k) {
      if (!visit<clean>(clauses.clause(k))) {
        return false;
      }
    }
    return true;
  }

  bool changed() const { return changed_; }
  bool forced() const { return forced_; }
  WorkingClauses take_output() {
    out_.settle();
    return std::move(out_);
  }

private:
  // The kept literals go straight into the output's open clause; a fault
  // on the way releases it first, as it would a clause being built.
  template <bool clean>
  [[gnu::always_inline]] bool visit(std::span<const int32_t> clause) {
    int32_t* kept = out_.open(clause.size());
    uint64_t length = 0;
    for (size_t i = 0; i < clause.size(); ++i) {
      const int32_t literal = clause[i];
      const uint64_t variable = variable_index(literal);
      if (!clean && variable >= num_variables_) {
        zelk::support::raise_index_out_of_bounds(Place::here(), num_variables_, variable);
      }
      const bool is_true = state_.forced_true.unchecked(variable) != 0;
      const bool is_false = state_.forced_false.unchecked(variable) != 0;
      const std::span<const int32_t> rest = clause.subspan(i + 1);
      if ((literal > 0 && is_true) || (literal < 0 && is_false) ||
          (!clean && occurs_in(rest, negated(literal)))) {
        changed_ = true; // satisfied, or a complementary pair
        out_.discard();
        return true;
      }
      if (is_true || is_false || (!clean && occurs_in(rest, literal))) {
        changed_ = true; // false under the forced values, or repeated later
        continue;
      }
      kept[length++] = literal;
    }
    return keep(kept, length);
  }

  // Inline, like everything a clause's visit runs: in a plug-in every call
  // of ours ends in a commit.
  [[gnu::always_inline]] bool keep(const int32_t* kept, uint64_t length) {
    if (length == 0) {
      out_.discard();
      return false;
    }
    if (length == 1) {
      changed_ = true;
      const int32_t unit = kept[0];
      out_.discard();
      return force(unit);
    }
    out_.close(length);
    return true;
  }

  [[gnu::always_inline]] bool force(int32_t unit) {
    const uint64_t variable = variable_index(unit);
    Flags& opposite = unit > 0 ? state_.forced_false : state_.forced_true;
    Flags& same = unit > 0 ? state_.forced_true : state_.forced_false;
    if (opposite[variable] != 0) {
      return false;
    }
    same[variable] = 1;
    forced_ = true;
    return true;
  }

  Simplification& state_;
  uint64_t num_variables_;
  WorkingClauses out_;
  bool changed_ = false;
  bool forced_ = false;
};

// A pass over clean clauses when no value was forced since they were kept
// keeps every clause as it is, so only its requests remain: its list, a
// clause as long as each, and their release in order when it is dropped.
void count_unchanged_pass(const WorkingClauses& clauses) {
  zelk::support::CountTally tally;
  const uint64_t m = clauses.size();
  tally.allocation(m * WorkingClauses::kRecordBytes);
  for (uint64_t k = 0; k < m; ++k) {
    tally.allocation(clauses.clause(k).size() * WorkingClauses::kLiteralBytes);
  }
  for (uint64_t k = 0; k < m; ++k) {
    tally.release(clauses.clause(k).size() * WorkingClauses::kLiteralBytes);
  }
  tally.release(m * WorkingClauses::kRecordBytes);
}

} // namespace

Simplification simplify(const zelk_challenge& challenge) {
  const uint64_t n = challenge.num_variables;
  Simplification state{WorkingClauses(), Flags::filled(n, 0), Flags::filled(n, 0)};
  state.clauses = copy_clauses(challenge);
  bool clean = false;  // the clauses came out of a pass
  bool forced = false; // and that pass forced a value
  while (!state.clauses.empty()) {
    if (clean && !forced) {
      count_unchanged_pass(state.clauses);
      break;
    }
    Pass pass(state, n);
    if (!(clean ? pass.run<true>() : pass.run<false>())) {
      state.contradiction = true;
      return state;
    }
    if (!pass.changed()) {
      break; // the list already is the simplified formula
    }
    state.clauses = pass.take_output();
    clean = true;
    forced = pass.forced();
  }
  return state;
}

} // namespace zelk_algorithms::satisfiability::mt_sat
