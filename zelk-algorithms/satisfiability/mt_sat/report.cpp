#include "report.h"

#include "support/error_value.h"

namespace zelk_algorithms::satisfiability::mt_sat {

void report_assignment(const SaveSolution& save, Flags assignment) {
  const zelk_solution solution{{assignment.capacity(), assignment.data(), assignment.size()}};
  zelk::support::release_error_value(save.call(save.context, &solution));
}

} // namespace zelk_algorithms::satisfiability::mt_sat
