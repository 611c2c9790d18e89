// The two faces of a bench summary: a table for people and the JSON object
// that ends `zelk bench --json`:
//
//   {"summary": {"calls", "solved", "unsolved", "error", "out_of_fuel",
//    "crashed", "solve_rate", "fuel_used": {"mean", "median", "p95", "max"},
//    "peak_memory": {"median", "max"}, "seconds_per_call": {"median", "p95"},
//    "calls_per_second"}}
//
// A figure that no call reported is null.
#pragma once

#include "statistics.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace zelk::host::bench {

// The value of the "summary" key.
nlohmann::ordered_json summary_json(const Summary& summary);

// Reads back the calls and calls_per_second of a "summary" value; throws
// std::invalid_argument when either is missing or of the wrong kind.
struct SummaryHead {
  uint64_t calls;
  double calls_per_second;
};
SummaryHead read_summary_head(const nlohmann::ordered_json& summary);

// The table, headed by `title` (what ran: plug-in, track, seeds).
void print_summary_table(std::ostream& out, const std::string& title, const Summary& summary);

} // namespace zelk::host::bench
