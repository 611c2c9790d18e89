#include "search_state.h"

#include <bit>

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

template <class Widths>
BasicSearchState<Widths>::BasicSearchState(const ClauseList& clauses, const Flags& forced_true,
                                           const Flags& forced_false, uint64_t num_variables,
                                           MtRng& rng)
    : clause_count_(clauses.size()), occurrences_(num_variables),
      assignment_(initial_assignment(forced_true, forced_false, num_variables, rng)),
      counted_true_counts_(clause_count_), clauses_(clauses) {
  // Counting pass: the lists' requests, in the order the appends make them.
  uint64_t largest = 0;
  for (const Clause& clause : clauses) {
    for (const int32_t literal : clause) {
      const uint64_t v = variable_index(literal);
      if (v >= num_variables) [[unlikely]] {
        zelk::support::raise_index_out_of_bounds(zelk::support::Place::here(), num_variables, v);
      }
      occurrences_.count(v, literal > 0);
      largest = v > largest ? v : largest;
    }
  }
  occurrences_.allocate_entries();
  true_counts_ = zelk::support::Buffer<Count>(clause_count_);
  sole_or_zero_ = zelk::support::Buffer<Index>(clause_count_);
  // The exclusive or of any variables in the clauses is below this power of
  // two (a literal's variable is below 2^31, so it cannot overflow).
  breaks_ = zelk::support::Buffer<Index>(std::bit_ceil(largest + 1), true);
  for (uint64_t i = 0; i < clause_count_; ++i) {
    Count true_literals = 0;
    Index true_variables = 0;
    for (const int32_t literal : clauses.unchecked(i)) {
      const uint64_t v = variable_index(literal);
      const bool positive = literal > 0;
      occurrences_.place(v, positive, i);
      const bool is_true = (assignment_.unchecked(v) != 0) == positive;
      true_literals += is_true;
      true_variables ^= is_true ? static_cast<Index>(v) : 0;
    }
    true_counts_[i] = true_literals;
    sole_or_zero_[i] = true_variables;
    breaks_[true_variables] += static_cast<Index>(true_literals == 1);
  }
  counted_unsatisfied_ = CountedWords(clause_count_);
  counted_positions_ = CountedWords(clause_count_);
  unsatisfied_ = zelk::support::Buffer<Index>(clause_count_);
  positions_ = zelk::support::Buffer<Index>(clause_count_);
  for (uint64_t i = 0; i < clause_count_; ++i) {
    positions_[i] = kAbsent;
  }
  for (uint64_t i = 0; i < clause_count_; ++i) {
    if (true_counts_[i] == 0) {
      add_unsatisfied(i);
    }
  }
}

template <class Widths>
void BasicSearchState<Widths>::missing_entry(uint64_t k) {
  zelk::support::raise_fault_formatted(zelk::support::Place::here(),
                                       "clause %llu is not in the unsatisfied set",
                                       static_cast<unsigned long long>(k));
}

template class BasicSearchState<NarrowWidths>;
template class BasicSearchState<WideWidths>;

} // namespace zelk_algorithms::satisfiability::mt_sat
