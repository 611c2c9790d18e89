// The faces of a sweep's figures: for people, a table with one row per
// clause ratio; for programs (--json), one object per ratio
//
//   {"clause_ratio_permille", "calls", "solved", "unsolved", "error",
//    "out_of_fuel", "crashed", "solve_rate", "fuel_used": {"median", "p95"},
//    "seconds_per_call": {"median"}}
//
// (with --compare also "compare": {"plugin", the same figures} and
// "comparison": {"wall_time_ratio_median", "report_mismatches"}), then the
// summary line {"summary": {the settings' keys, "calls", the outcome counts,
// "solve_rate", "calls_per_second"}} (with --compare also "compare":
// {"plugin", "calls", the outcome counts, "solve_rate"}).
#pragma once

#include "sweep_rows.h"
#include "sweep_settings.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace zelk::host::sweep {

nlohmann::ordered_json row_json(const SweepRow& row, const SweepSettings& settings);

// `totals` as sweep_totals gives them; `calls_per_second` is the whole run's.
nlohmann::ordered_json summary_line(const SweepSettings& settings,
                                    const std::vector<bench::Summary>& totals,
                                    double calls_per_second);

// `command` names what ran ("zelk sweep", "zelk sweep-merge").
void print_sweep_tables(std::ostream& out, const std::string& command,
                        const SweepSettings& settings, const std::vector<SweepRow>& rows,
                        const std::vector<bench::Summary>& totals, double calls_per_second);

} // namespace zelk::host::sweep
