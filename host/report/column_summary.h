// The figures of one plug-in's column: the bench summary of its calls,
// with PAR-2 when its runs had a wall-clock limit.
#pragma once

#include "call_table.h"

#include "statistics.h"

namespace zelk::host::report {

bench::Summary column_summary(const PluginColumn& column);

} // namespace zelk::host::report
