#include "report.h"

#include "challenges/satisfiability/challenge.h"
#include "support/error_value.h"

#include <utility>

namespace zelk_algorithms::satisfiability::mt_sat {

void report_assignment(const SaveSolution& save, Flags assignment) {
  const zelk_challenges::satisfiability::Solution solution{std::move(assignment)};
  zelk::support::release_error_value(save.call(save.context, &solution.record()));
}

} // namespace zelk_algorithms::satisfiability::mt_sat
