#include "simplify.h"

#include "support/slice.h"

#include <span>

namespace zelk_algorithms::satisfiability::mt_sat {
namespace {

using zelk::support::Place;
using zelk::support::Slice;

ClauseList copy_clauses(const zelk_challenge& challenge) {
  const auto clauses = Slice<zelk_clause>::of(challenge.clauses);
  ClauseList copy = ClauseList::with_capacity(clauses.size());
  for (const zelk_clause& clause : clauses) {
    const auto literals = Slice<int32_t>::of(clause);
    copy.push(Clause::copy_of(std::span<const int32_t>(literals.begin(), literals.size())));
  }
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
class Pass {
public:
  Pass(Simplification& state, uint64_t num_variables)
      : state_(state), num_variables_(num_variables),
        out_(ClauseList::with_capacity(state.clauses.size())) {}

  // Returns false on a contradiction.
  bool run() {
    for (const Clause& clause : state_.clauses) {
      if (!visit(clause.span())) {
        return false;
      }
    }
    return true;
  }

  bool changed() const { return changed_; }
  ClauseList take_output() { return std::move(out_); }

private:
  bool visit(std::span<const int32_t> clause) {
    Clause kept = Clause::with_capacity(clause.size());
    for (size_t i = 0; i < clause.size(); ++i) {
      const int32_t literal = clause[i];
      const uint64_t variable = variable_index(literal);
      if (variable >= num_variables_) {
        zelk::support::raise_index_out_of_bounds(Place::here(), num_variables_, variable);
      }
      const bool is_true = state_.forced_true[variable] != 0;
      const bool is_false = state_.forced_false[variable] != 0;
      const std::span<const int32_t> rest = clause.subspan(i + 1);
      if ((literal > 0 && is_true) || (literal < 0 && is_false) ||
          occurs_in(rest, negated(literal))) {
        changed_ = true; // satisfied, or a complementary pair
        return true;
      }
      if (is_true || is_false || occurs_in(rest, literal)) {
        changed_ = true; // false under the forced values, or repeated later
        continue;
      }
      kept.push(literal);
    }
    return keep(std::move(kept));
  }

  bool keep(Clause clause) {
    if (clause.size() == 0) {
      return false;
    }
    if (clause.size() == 1) {
      changed_ = true;
      return force(clause[0]);
    }
    out_.push(std::move(clause));
    return true;
  }

  bool force(int32_t unit) {
    const uint64_t variable = variable_index(unit);
    Flags& opposite = unit > 0 ? state_.forced_false : state_.forced_true;
    Flags& same = unit > 0 ? state_.forced_true : state_.forced_false;
    if (opposite[variable] != 0) {
      return false;
    }
    same[variable] = 1;
    return true;
  }

  Simplification& state_;
  uint64_t num_variables_;
  ClauseList out_;
  bool changed_ = false;
};

} // namespace

Simplification simplify(const zelk_challenge& challenge) {
  const uint64_t n = challenge.num_variables;
  Simplification state{ClauseList(), Flags::filled(n, 0), Flags::filled(n, 0)};
  state.clauses = copy_clauses(challenge);
  while (!state.clauses.empty()) {
    Pass pass(state, n);
    if (!pass.run()) {
      state.contradiction = true;
      return state;
    }
    if (!pass.changed()) {
      break; // the copy already is the simplified formula
    }
    state.clauses = pass.take_output();
  }
  return state;
}

} // namespace zelk_algorithms::satisfiability::mt_sat
