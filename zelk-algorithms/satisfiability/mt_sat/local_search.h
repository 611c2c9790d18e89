// The WalkSAT-style local search over a built SearchState.
#pragma once

#include "formula.h"
#include "mt_rng.h"
#include "report.h"
#include "search_state.h"

namespace zelk_algorithms::satisfiability::mt_sat {

// Flips at most 25 * num_variables times. Reports the assignment when no
// clause is unsatisfied at the start of an iteration; at the limit it
// returns without a report.
void local_search(const ClauseList& clauses, SearchState& state, uint64_t num_variables, MtRng& rng,
                  const SaveSolution& save);

} // namespace zelk_algorithms::satisfiability::mt_sat
