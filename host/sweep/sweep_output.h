// The face of a sweep's figures for people: a table with one row per
// clause ratio, for each plug-in. (Its --json output is a bench's.)
#pragma once

#include "sweep_rows.h"
#include "sweep_settings.h"

#include <ostream>
#include <string>
#include <vector>

namespace zelk::host::sweep {

// `command` names what ran ("zelk sweep", "zelk sweep-merge").
void print_sweep_tables(std::ostream& out, const std::string& command,
                        const SweepSettings& settings, const std::vector<SweepRow>& rows,
                        const std::vector<bench::Summary>& totals, double calls_per_second);

} // namespace zelk::host::sweep
