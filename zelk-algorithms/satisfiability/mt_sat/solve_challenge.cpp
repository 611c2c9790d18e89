#include "solve_challenge.h"

#include "local_search.h"
#include "mt_rng.h"
#include "report.h"
#include "search_state.h"
#include "simplify.h"
#include "support/call_heap.h"

#include <cstdio>

namespace zelk_algorithms::satisfiability::mt_sat {
namespace {

template <class Widths>
void search(const Simplification& formula, uint64_t n, MtRng& rng, const SaveSolution& save) {
  BasicSearchState<Widths> state(formula.clauses, formula.forced_true, formula.forced_false, n,
                                 rng);
  local_search(state, n, rng, save);
}

} // namespace

zelk_error_value solve_challenge(const zelk_challenge& challenge, void* context,
                                 const void* const* table,
                                 const std::optional<HyperparameterMap>& /*hyperparameters*/) {
  // Declared first, so everything below is released into it before it goes.
  zelk::support::CallHeap heap;
  const zelk::support::CallHeapScope scope(&heap);
  const uint64_t n = challenge.num_variables;
  const SaveSolution save = SaveSolution::from(context, table);
  report_assignment(save, Flags::filled(n, 0));

  MtRng rng = MtRng::from_seed_word(seed_word(challenge));
  Simplification formula = simplify(challenge);
  if (formula.contradiction) {
    return 0;
  }
  if (SearchState::fits(formula.clauses, n)) {
    search<NarrowWidths>(formula, n, rng, save);
  } else if (LargeSearchState::fits(formula.clauses, n)) {
    search<LargeWidths>(formula, n, rng, save);
  } else {
    search<WideWidths>(formula, n, rng, save);
  }
  return 0;
}

// Flushed before returning: a host that ends with _exit (as forked harnesses
// do) would otherwise lose the line while it waits in the C library's buffer.
// A failed write is ignored; help has no way to report it.
void help() {
  std::fputs("No help information available.\n", stdout);
  std::fflush(stdout);
}

} // namespace zelk_algorithms::satisfiability::mt_sat
