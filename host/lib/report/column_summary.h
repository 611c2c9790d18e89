// The figures of one plug-in's column: the bench summary of its calls and,
// when its runs had a wall-clock limit, the PAR-2 score of the SAT
// competitions.
#pragma once

#include "call_table.h"

#include "host/lib/bench/statistics.h"

#include <optional>

namespace zelk::host::report {

struct ColumnSummary {
  bench::Summary summary;
  // The mean over calls of the seconds of a solved call, and twice the
  // timeout for every other: unsolved, stopped or failed alike.
  std::optional<double> par2_seconds;
};

ColumnSummary column_summary(const PluginColumn& column);

} // namespace zelk::host::report
