/*
 * Looks for a satisfying assignment by local search. Starting from random values, it repeatedly
 * picks a random unsatisfied clause and flips one of its variables, favouring those that break few
 * other clauses. The values, the per-clause counts of true literals and the list of unsatisfied
 * clauses describe one state, and flip updates them together. solve saves an assignment only when
 * that list is empty.
 */
#include "search.h"

#include "random.h"

#include <zelk/support/error_value.h>

#include <cmath>

namespace probsat {
namespace {

// Breaks past this all weigh as much as this one: next to nothing.
constexpr uint64_t kLargestWeighedBreak = 63;

class Search {
public:
  Search(const Formula& formula, const uint8_t (&seed)[32])
      : formula_(formula), random_(seed), values_(Array<uint8_t>::filled(formula.num_variables, 0)),
        true_literals_(Array<uint32_t>::filled(formula.num_clauses(), 0)),
        unsatisfied_position_(Array<uint64_t>::filled(formula.num_clauses(), 0)),
        weights_(Array<double>::filled(kLargestWeighedBreak + 1, 0.0)),
        candidates_(Array<double>::with_capacity(8)) {
    for (uint64_t b = 0; b <= kLargestWeighedBreak; ++b) {
      // No breaks weigh 1, one break 2^-2.38, about 0.19, so a harmful flip stays possible but
      // unlikely.
      weights_.unchecked(b) = std::pow(1.0 + static_cast<double>(b), -2.38);
    }
    for (uint64_t v = 0; v < formula.num_variables; ++v) {
      values_.unchecked(v) = random_.coin() ? 1 : 0;
    }
    // Must follow the random values, since the counts and the unsatisfied list are derived from
    // them.
    count_true_literals();
  }

  // Flips until every clause is satisfied (true) or `flips` run out.
  bool run(uint64_t flips) {
    // The list is tested before each flip, so a starting assignment that already satisfies
    // everything succeeds with no flips, as does a formula without clauses.
    for (uint64_t flip = 0; flip < flips && !unsatisfied_.empty(); ++flip) {
      this->flip(pick_variable(unsatisfied_.unchecked(random_.below(unsatisfied_.size()))));
    }
    return unsatisfied_.empty();
  }

  const Array<uint8_t>& values() const { return values_; }

private:
  bool is_true(int32_t literal) const {
    return values_.unchecked(variable_of(literal)) == (literal > 0 ? 1 : 0);
  }

  void count_true_literals() {
    for (uint64_t clause = 0; clause < formula_.num_clauses(); ++clause) {
      uint32_t count = 0;
      for (uint64_t k = formula_.clause_start[clause]; k < formula_.clause_start[clause + 1]; ++k) {
        count += is_true(formula_.literals.unchecked(k)) ? 1 : 0;
      }
      true_literals_.unchecked(clause) = count;
      if (count == 0) {
        mark_unsatisfied(clause);
      }
    }
  }

  void mark_unsatisfied(uint64_t clause) {
    unsatisfied_position_.unchecked(clause) = unsatisfied_.size();
    unsatisfied_.push(clause);
  }

  // Removes in constant time by moving the last entry into the gap: taking 4 out of 4, 7, 9 leaves
  // 9, 7. The clause must be in the list. Its old position stays behind unread until
  // mark_unsatisfied overwrites it.
  void mark_satisfied(uint64_t clause) {
    const uint64_t last = unsatisfied_.pop();
    if (last != clause) {
      const uint64_t position = unsatisfied_position_.unchecked(clause);
      unsatisfied_.unchecked(position) = last;
      unsatisfied_position_.unchecked(last) = position;
    }
  }

  // The true literal of `variable` under the current assignment.
  uint64_t true_literal_index(uint64_t variable) const {
    // A variable at 0 makes its negative literal true, hence the comparison with 0 as the negative
    // flag.
    return literal_index(variable, values_.unchecked(variable) == 0);
  }

  // Clauses that only `variable`'s literal satisfies.
  uint64_t break_count(uint64_t variable) const {
    const uint64_t literal = true_literal_index(variable);
    uint64_t breaks = 0;
    for (uint64_t k = formula_.occurrence_start.unchecked(literal);
         k < formula_.occurrence_start.unchecked(literal + 1); ++k) {
      breaks += true_literals_.unchecked(formula_.occurrences.unchecked(k)) == 1 ? 1 : 0;
    }
    return breaks;
  }

  // Draws a literal of the clause with probability proportional to its weight. With running totals
  // 1, 1.19 and 2.19, a target of 1.1 passes the first and picks the second. The clause must have
  // a literal, which solve ensures by returning early on an empty clause.
  uint64_t pick_variable(uint64_t clause) {
    const uint64_t first = formula_.clause_start.unchecked(clause);
    const uint64_t end = formula_.clause_start.unchecked(clause + 1);
    candidates_.clear();
    double total = 0;
    for (uint64_t k = first; k < end; ++k) {
      const uint64_t breaks = break_count(variable_of(formula_.literals.unchecked(k)));
      total += weights_.unchecked(breaks < kLargestWeighedBreak ? breaks : kLargestWeighedBreak);
      candidates_.push(total);
    }
    const double target = random_.unit() * total;
    uint64_t chosen = 0;
    // The first condition stops at the last literal even if no total exceeds the target.
    while (chosen + 1 < candidates_.size() && candidates_.unchecked(chosen) <= target) {
      ++chosen;
    }
    return variable_of(formula_.literals.unchecked(first + chosen));
  }

  void flip(uint64_t variable) {
    // Read before the value changes, because true_literal_index depends on it. The two literals of
    // a variable have indices 2v and 2v + 1, so toggling the low bit gives the opposite one.
    const uint64_t falling = true_literal_index(variable);
    const uint64_t rising = falling ^ 1;
    values_.unchecked(variable) ^= 1;
    for (uint64_t k = formula_.occurrence_start.unchecked(rising);
         k < formula_.occurrence_start.unchecked(rising + 1); ++k) {
      const uint64_t clause = formula_.occurrences.unchecked(k);
      // Only a count leaving 0 here, or reaching 0 in the loop below, moves a clause in or out of
      // the unsatisfied list. Because rising comes first, a clause holding both literals goes from
      // 1 to 2 and back without touching the list.
      if (true_literals_.unchecked(clause)++ == 0) {
        mark_satisfied(clause);
      }
    }
    for (uint64_t k = formula_.occurrence_start.unchecked(falling);
         k < formula_.occurrence_start.unchecked(falling + 1); ++k) {
      const uint64_t clause = formula_.occurrences.unchecked(k);
      if (--true_literals_.unchecked(clause) == 0) {
        mark_unsatisfied(clause);
      }
    }
  }

  // Held by reference, so the Formula must outlive the Search; solve declares it first.
  const Formula& formula_;
  Random random_;
  Array<uint8_t> values_;
  Array<uint32_t> true_literals_;        // per clause
  Array<uint64_t> unsatisfied_;          // clause numbers, in no order
  Array<uint64_t> unsatisfied_position_; // per clause: where it is in unsatisfied_
  Array<double> weights_;                // per break count
  Array<double> candidates_;             // running weight totals of one clause's literals
};

void report(const Array<uint8_t>& values, void* context, const void* const* table) {
  // The record borrows the search's buffer and frees nothing; the const_cast only fits the
  // record's pointer type.
  const zelk_solution solution{
      {values.capacity(), const_cast<uint8_t*>(values.data()), values.size()}};
  const auto save =
      reinterpret_cast<zelk_save_solution_fn>(const_cast<void*>(table[ZELK_SAVE_SOLUTION_SLOT]));
  // The error value from the save is released here, so its outcome does not reach solve's return
  // value.
  zelk::support::release_error_value(save(context, &solution));
}

} // namespace

zelk_error_value solve(const zelk_challenge& challenge, void* context, const void* const* table) {
  const Formula formula = read_formula(challenge);
  if (formula.has_empty_clause) {
    return 0; // nothing satisfies an empty clause
  }
  Search search(formula, challenge.seed);
  // Running out of flips is not an error: nothing is saved and 0 is returned all the same.
  if (search.run(kFlipsPerVariable * formula.num_variables)) {
    report(search.values(), context, table);
  }
  return 0;
}

} // namespace probsat
