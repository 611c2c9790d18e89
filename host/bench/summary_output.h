// The two faces of a bench summary: a table for people and the JSON object
// that ends `zelk bench --json`:
//
//   {"summary": {"calls", "solved", "unsolved", "error", "out_of_fuel",
//    "timeout", "memory_limit", "sandbox", "crashed", "solve_rate",
//    "fuel_used": {"mean", "median", "p95", "max", "total"}, "peak_memory":
//    {"median", "max"}, "seconds_per_call": {"median", "p95"}, "resources":
//    {"cpu_seconds": {"median", "max"}, "max_rss": {"median", "max"}},
//    "par2", "calls_per_second", "instances": [ROW, ...]}}
//
// with one ROW per instance, in the plan's order: {"track" | "file",
// "sha256", "calls", the outcome counts, "solve_rate", "fuel_used":
// {"median", "p95", "total"}, "seconds_per_call": {"median"}, "par2"}.
// A figure that no call reported is null, and so is "par2" without a time
// limit.
#pragma once

#include "call_line.h"
#include "statistics.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace zelk::host::bench {

// The value of the "summary" key: `overall`'s figures, then one row per
// instance.
nlohmann::ordered_json summary_json(const Summary& overall,
                                    const std::vector<InstanceKey>& instances,
                                    const std::vector<Summary>& per_instance);

// The table, headed by `title` (what ran: plug-in, track, seeds).
void print_summary_table(std::ostream& out, const std::string& title, const Summary& summary);

// One row per instance: its name (the label given, or the track or file),
// solve rate, fuel, seconds, PAR-2 and outcome counts; for runs of several.
void print_instance_table(std::ostream& out, const std::vector<std::string>& labels,
                          const std::vector<Summary>& per_instance);

} // namespace zelk::host::bench
