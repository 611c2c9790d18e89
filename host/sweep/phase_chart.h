// The picture of a sweep: the phase transition of random 3-SAT. Solve rate
// (left axis) and median fuel used (right axis, log scale) against the
// clause ratio, one marker per ratio, for each plug-in.
#pragma once

#include "chart.h"
#include "sweep_rows.h"
#include "sweep_settings.h"

#include <string>
#include <vector>

namespace zelk::host::sweep {

// `command` names what drew it ("zelk sweep", "zelk sweep-merge").
plot::Chart phase_chart(const std::string& command, const SweepSettings& settings,
                        const std::vector<SweepRow>& rows);

} // namespace zelk::host::sweep
