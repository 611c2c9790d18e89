#include "search_state.h"

namespace zelk_algorithms::satisfiability::mt_sat {
namespace {

Flags initial_assignment(const Flags& forced_true, const Flags& forced_false,
                         uint64_t num_variables, MtRng& rng) {
  Flags assignment = Flags::with_capacity(num_variables);
  for (uint64_t v = 0; v < num_variables; ++v) {
    if (forced_true[v] != 0) {
      assignment.push(1);
    } else if (forced_false[v] != 0) {
      assignment.push(0);
    } else {
      assignment.push(rng.draw_coin() ? 1 : 0);
    }
  }
  return assignment;
}

} // namespace

SearchState::SearchState(const ClauseList& clauses, const Flags& forced_true,
                         const Flags& forced_false, uint64_t num_variables, MtRng& rng)
    : positive_occurrences_(zelk::support::Array<ClauseIndices>::defaulted(num_variables)),
      negative_occurrences_(zelk::support::Array<ClauseIndices>::defaulted(num_variables)),
      assignment_(initial_assignment(forced_true, forced_false, num_variables, rng)),
      true_counts_(ClauseIndices::filled(clauses.size(), 0)) {
  for (uint64_t i = 0; i < clauses.size(); ++i) {
    for (const int32_t literal : clauses[i]) {
      const uint64_t v = variable_index(literal);
      const bool positive = literal > 0;
      (positive ? positive_occurrences_ : negative_occurrences_)[v].push(i);
      if ((assignment_[v] != 0) == positive) {
        ++true_counts_[i];
      }
    }
  }
  unsatisfied_ = ClauseIndices::with_capacity(clauses.size());
  positions_ = ClauseIndices::filled(clauses.size(), kAbsent);
  for (uint64_t i = 0; i < clauses.size(); ++i) {
    if (true_counts_[i] == 0) {
      add_unsatisfied(i);
    }
  }
}

void SearchState::missing_entry(uint64_t k) {
  zelk::support::raise_fault_formatted(zelk::support::Place::here(),
                                       "clause %llu is not in the unsatisfied set",
                                       static_cast<unsigned long long>(k));
}

} // namespace zelk_algorithms::satisfiability::mt_sat
