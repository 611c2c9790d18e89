// The probSAT local search: start from a random assignment; while some
// clause is unsatisfied and flips remain, pick an unsatisfied clause at
// random and flip one of its variables, chosen with probability proportional
// to (1 + break)^-2.38, where break is the number of clauses the flip would
// leave unsatisfied.
#pragma once

#include "formula.h"

#include <zelk/plugin.h>

namespace probsat {

// Flips allowed per variable before the search gives up.
inline constexpr uint64_t kFlipsPerVariable = 100;

// Reports a satisfying assignment through the host's save_solution when the
// search finds one; returns 0 either way (what the callback returns is
// released and otherwise ignored).
zelk_error_value solve(const zelk_challenge& challenge, void* context, const void* const* table);

} // namespace probsat
