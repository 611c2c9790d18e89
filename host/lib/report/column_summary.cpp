/*
 * Summarizes a column's calls and, given a timeout and at least one call to divide by, adds the
 * penalized mean time.
 */
#include "column_summary.h"

namespace zelk::host::report {

ColumnSummary column_summary(const PluginColumn& column) {
  std::vector<bench::SeedFigures> calls;
  calls.reserve(column.calls.size());
  for (const ReportCall* call : column.calls) {
    calls.push_back(call->figures);
  }
  ColumnSummary result;
  result.summary = bench::summarize_calls(calls, 0);
  if (column.timeout_seconds && !calls.empty()) {
    double total = 0;
    for (const bench::SeedFigures& call : calls) {
      // With a timeout of 10, one call solved in 4 seconds and one unsolved give (4 + 20) / 2 =
      // 12.
      total += call.outcome == Outcome::kSolved ? call.seconds : 2 * *column.timeout_seconds;
    }
    result.par2_seconds = total / static_cast<double>(calls.size());
  }
  return result;
}

} // namespace zelk::host::report
