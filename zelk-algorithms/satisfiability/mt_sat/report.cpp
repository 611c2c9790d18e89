#include "report.h"

#include "challenges/satisfiability/challenge.h"
#include "support/call_heap.h"
#include "support/error_value.h"

#include <utility>

namespace zelk_algorithms::satisfiability::mt_sat {

void report_assignment(const SaveSolution& save, Flags assignment) {
  const zelk_challenges::satisfiability::Solution solution{std::move(assignment)};
  // The host's code, and the release of an error value it made, run outside
  // the call's heap: what they request is not the call's to release.
  const zelk::support::CallHeapScope host(nullptr);
  zelk::support::release_error_value(save.call(save.context, &solution.record()));
}

} // namespace zelk_algorithms::satisfiability::mt_sat
