// Handing assignments to the host's save_solution callback.
#pragma once

#include "formula.h"
#include "zelk/plugin.h"

namespace zelk_algorithms::satisfiability::mt_sat {

// The callback's two words; only the table word at byte offset 40 is read.
struct SaveSolution {
  void* context;
  zelk_save_solution_fn call;

  static SaveSolution from(void* context, const void* const* table) {
    return {context, reinterpret_cast<zelk_save_solution_fn>(
                         const_cast<void*>(table[ZELK_SAVE_SOLUTION_SLOT]))};
  }
};

// Lends `assignment` to the callback as a Solution, releases whatever error
// value comes back (the solver ignores it), then releases the assignment.
void report_assignment(const SaveSolution& save, Flags assignment);

} // namespace zelk_algorithms::satisfiability::mt_sat
