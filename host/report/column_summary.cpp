/*
 * Copies the figures out of a column's calls and has the bench's summarize_calls reduce them under
 * the column's time limit.
 */
#include "column_summary.h"

namespace zelk::host::report {

bench::Summary column_summary(const PluginColumn& column) {
  std::vector<bench::SeedFigures> calls;
  calls.reserve(column.calls.size());
  for (const ReportCall* call : column.calls) {
    calls.push_back(call->figures);
  }
  return bench::summarize_calls(calls, 0, column.timeout_seconds);
}

} // namespace zelk::host::report
