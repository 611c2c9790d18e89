#include "search_state.h"

#include <bit>
#include <span>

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

// How many literals of `clause` `assignment` makes true, and the exclusive
// or of their variables; `visit` sees each literal's variable and sign on
// the way.
template <class Count, class Index>
struct TrueLiterals {
  Count count = 0;
  Index variables = 0;
};

template <class Count, class Index, class Visit>
[[gnu::always_inline]] inline TrueLiterals<Count, Index>
true_literals_of(std::span<const int32_t> clause, const Flags& assignment, Visit visit) {
  TrueLiterals<Count, Index> result;
  for (const int32_t literal : clause) {
    const uint64_t v = variable_index(literal);
    const bool positive = literal > 0;
    visit(v, positive);
    const bool is_true = (assignment.unchecked(v) != 0) == positive;
    result.count += is_true;
    result.variables ^= is_true ? static_cast<Index>(v) : 0;
  }
  return result;
}

} // namespace

template <class Widths>
BasicSearchState<Widths>::BasicSearchState(const WorkingClauses& clauses, const Flags& forced_true,
                                           const Flags& forced_false, uint64_t num_variables,
                                           MtRng& rng)
    : clause_count_(clauses.size()), longest_clause_(clauses.longest()),
      occurrences_(num_variables),
      assignment_(initial_assignment(forced_true, forced_false, num_variables, rng)),
      counted_true_counts_(clause_count_), clauses_(clauses) {
  // The clause store may read `clauses` where they are (clause_store.h):
  // they outlive the state, as the simplification's do in a call.
  //
  // Two sweeps over the clauses: the first counts the lists' entries (and
  // their requests) over the working clauses' slots, one flat array, the
  // second places the entries and sets the counts and the set. Both request
  // what a clause or literal a little ahead will need, for formulas larger
  // than the caches; the placing sweep first its cursors, then its entries.
  constexpr uint64_t kAhead = 16;
  const uint64_t ahead_until = clause_count_ >= (uint64_t{1} << 17) ? clause_count_ : 0;
  // (Not yet checked, so a variable out of range is left out.)
  const auto request_ahead = [&](std::span<const int32_t> clause, auto request)
      __attribute__((always_inline)) {
    for (const int32_t literal : clause) {
      const uint64_t v = variable_index(literal);
      if (v < num_variables) {
        request(v, literal > 0);
      }
    }
  };
  // Counting pass: the lists' appends, in the order the plain lists would
  // make them. A slot's padding is zeros, which are no literal; the cursors
  // requested ahead are those of about kAhead clauses of three literals on.
  const std::span<const int32_t> slots = clauses.slots();
  occurrences_.start_counting();
  uint64_t largest = 0;
  const auto count_slot = [&](uint64_t i) __attribute__((always_inline)) {
    const int32_t literal = slots[i];
    if (literal == 0) {
      return;
    }
    const uint64_t v = variable_index(literal);
    if (v >= num_variables) [[unlikely]] {
      occurrences_.end_counting(slots.first(i));
      zelk::support::raise_index_out_of_bounds(zelk::support::Place::here(), num_variables, v);
    }
    occurrences_.count(v, literal > 0);
    largest = v > largest ? v : largest;
  };
  constexpr uint64_t kSlotsAhead = 3 * kAhead;
  const uint64_t slots_ahead_until =
      ahead_until != 0 && slots.size() > kSlotsAhead ? slots.size() - kSlotsAhead : 0;
  uint64_t i = 0;
  for (; i < slots_ahead_until; ++i) {
    const int32_t ahead = slots[i + kSlotsAhead];
    const uint64_t v = variable_index(ahead);
    if (v < num_variables) {
      occurrences_.prefetch_cursor(v, ahead > 0);
    }
    count_slot(i);
  }
  for (; i < slots.size(); ++i) {
    count_slot(i);
  }
  occurrences_.end_counting(slots);
  occurrences_.allocate_entries();
  words_ = zelk::support::Buffer<Word>(clause_count_);
  // The exclusive or of any variables in the clauses is below this power of
  // two (a literal's variable is below 2^31, so it cannot overflow).
  breaks_ = zelk::support::Buffer<Index>(std::bit_ceil(largest + 1), true);
  const auto cursor_and_value = [&](uint64_t v, bool positive) __attribute__((always_inline)) {
    occurrences_.prefetch_cursor(v, positive);
    __builtin_prefetch(assignment_.data() + v);
  };
  // With the cursors and values in: the entries, and the break count of a
  // clause with one true literal.
  const auto entries_and_break = [&](uint64_t k) __attribute__((always_inline)) {
    const auto entry = [&](uint64_t v, bool positive) __attribute__((always_inline)) {
      occurrences_.prefetch_entry(v, positive);
    };
    const auto [true_literals, true_variables] =
        true_literals_of<Word, Index>(clauses_.clause(k), assignment_, entry);
    if (true_literals == 1) {
      __builtin_prefetch(breaks_.data() + true_variables, 1);
    }
  };
  unsatisfied_ = zelk::support::Buffer<Index>(clause_count_);
  positions_ = zelk::support::Buffer<Index>(clause_count_);
  const auto place_clause = [&](uint64_t i) __attribute__((always_inline)) {
    const auto place = [&](uint64_t v, bool positive) __attribute__((always_inline)) {
      occurrences_.place(v, positive, i);
    };
    const auto [true_literals, true_variables] =
        true_literals_of<Word, Index>(clauses_.clause(i), assignment_, place);
    words_[i] = true_literals << kCountShift | true_variables;
    // Only a clause with one true literal goes to its variable's count, so
    // the others, most of a formula, wait for no load of a random count.
    breaks_[true_literals == 1 ? true_variables : 0] += static_cast<Index>(true_literals == 1);
    // In ascending clause order, as the set starts.
    positions_[i] = kAbsent;
    if (true_literals == 0) {
      add_unsatisfied(i);
    }
  };
  // In stretches: while there are clauses 2 * kAhead and kAhead on, then
  // the rest.
  uint64_t k = 0;
  for (; k + 2 * kAhead < ahead_until; ++k) {
    request_ahead(clauses_.clause(k + 2 * kAhead), cursor_and_value);
    entries_and_break(k + kAhead);
    place_clause(k);
  }
  for (; k + kAhead < ahead_until; ++k) {
    entries_and_break(k + kAhead);
    place_clause(k);
  }
  for (; k < clause_count_; ++k) {
    place_clause(k);
  }
  // The set's requests, after the lists' as the plain arrays make them.
  counted_unsatisfied_ = CountedWords(clause_count_);
  counted_positions_ = CountedWords(clause_count_);
}

template <class Widths>
void BasicSearchState<Widths>::missing_entry(uint64_t k) {
  zelk::support::raise_fault_formatted(zelk::support::Place::here(),
                                       "clause %llu is not in the unsatisfied set",
                                       static_cast<unsigned long long>(k));
}

template class BasicSearchState<NarrowWidths>;
template class BasicSearchState<LargeWidths>;
template class BasicSearchState<WideWidths>;

} // namespace zelk_algorithms::satisfiability::mt_sat
