#include "local_search.h"

namespace zelk_algorithms::satisfiability::mt_sat {
namespace {

// Picks the variable to flip in `clause`: a zero-break variable when there is
// one, otherwise with even odds any variable of the clause or one of those
// with the least break count. `candidates` lives for one iteration.
template <class Widths>
[[gnu::always_inline]] inline uint64_t choose_variable(std::span<const int32_t> clause,
                                                       const BasicSearchState<Widths>& state,
                                                       MtRng& rng) {
  state.prefetch(clause);
  uint64_t least_breaks = state.clause_count();
  zelk::support::Array<uint64_t> candidates; // variable indices
  for (const int32_t literal : clause) {
    const uint64_t v = variable_index(literal);
    const uint64_t breaks = state.break_count(v);
    if (breaks < least_breaks) {
      least_breaks = breaks;
      candidates.clear();
      candidates.push(v);
    } else if (breaks == least_breaks) {
      candidates.push(v);
    }
  }
  if (least_breaks == 0) {
    return candidates.size() == 1 ? candidates[0] : candidates[rng.draw_below(candidates.size())];
  }
  if (rng.draw_coin()) {
    return variable_index(clause[rng.draw_below(clause.size())]);
  }
  return candidates[rng.draw_below(candidates.size())];
}

// The iterations from `flips` made on, up to the limit. With `ahead`, each
// requests what the next one most likely needs (see likely_next): that
// pays from formulas larger than the caches on, and costs a little below.
template <bool ahead, class Widths>
[[gnu::always_inline]] inline void iterate(BasicSearchState<Widths>& state, uint64_t flip_limit,
                                           MtRng& rng, const SaveSolution& save) {
  for (uint64_t flips = 0; flips < flip_limit; ++flips) {
    if (state.satisfied()) {
      report_assignment(save, state.take_assignment());
      return;
    }
    const uint64_t next = state.likely_next();
    if (ahead) {
      state.prefetch_clause(next);
    }
    const uint64_t v = choose_variable(state.clause(state.first_unsatisfied()), state, rng);
    if (ahead) {
      state.prefetch_pick(next);
    }
    state.flip(v);
  }
}

} // namespace

template <class Widths>
void local_search(BasicSearchState<Widths>& state, uint64_t num_variables, MtRng& rng,
                  const SaveSolution& save) {
  const uint64_t flip_limit = 25 * num_variables; // wraps like the unsigned count it is
  if (state.clause_count() >= (uint64_t{1} << 14)) {
    iterate<true>(state, flip_limit, rng, save);
  } else {
    iterate<false>(state, flip_limit, rng, save);
  }
}

template void local_search(SearchState&, uint64_t, MtRng&, const SaveSolution&);
template void local_search(LargeSearchState&, uint64_t, MtRng&, const SaveSolution&);
template void local_search(WideSearchState&, uint64_t, MtRng&, const SaveSolution&);

} // namespace zelk_algorithms::satisfiability::mt_sat
