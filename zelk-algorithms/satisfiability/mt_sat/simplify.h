// Unit propagation and clause clean-up over a private copy of the formula.
#pragma once

#include "formula.h"
#include "working_clauses.h"
#include "zelk/plugin.h"

namespace zelk_algorithms::satisfiability::mt_sat {

struct Simplification {
  WorkingClauses clauses; // every clause has >= 2 literals, no variable twice, none forced
  Flags forced_true;
  Flags forced_false;
  bool contradiction = false;
};

// Repeats passes over a copy of the challenge's clauses until one changes
// nothing, or stops at the first contradiction. An examined literal whose
// variable is not below num_variables faults (index out of bounds).
Simplification simplify(const zelk_challenge& challenge);

} // namespace zelk_algorithms::satisfiability::mt_sat
