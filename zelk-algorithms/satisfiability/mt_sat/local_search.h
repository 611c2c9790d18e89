// The WalkSAT-style local search over a built search state.
#pragma once

#include "formula.h"
#include "mt_rng.h"
#include "report.h"
#include "search_state.h"

namespace zelk_algorithms::satisfiability::mt_sat {

// Flips at most 25 * num_variables times. Reports the assignment when no
// clause is unsatisfied at the start of an iteration; at the limit it
// returns without a report.
template <class Widths>
void local_search(BasicSearchState<Widths>& state, uint64_t num_variables, MtRng& rng,
                  const SaveSolution& save);

extern template void local_search(SearchState&, uint64_t, MtRng&, const SaveSolution&);
extern template void local_search(LargeSearchState&, uint64_t, MtRng&, const SaveSolution&);
extern template void local_search(WideSearchState&, uint64_t, MtRng&, const SaveSolution&);

} // namespace zelk_algorithms::satisfiability::mt_sat
