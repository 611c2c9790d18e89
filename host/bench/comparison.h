// `zelk bench --compare`: two plug-ins on the same seeds. Did they report
// the same assignments, and how do their wall times compare seed by seed?
// A seed on which either call did not return (it ran out of budget,
// crashed, or was otherwise stopped) says nothing about either: it is
// listed apart, not as a difference.
#pragma once

#include "bench_calls.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zelk::host::bench {

struct StoppedSeed {
  CallPlace place;
  Outcome first = Outcome::kCrashed;
  Outcome second = Outcome::kCrashed;
};

struct Comparison {
  std::vector<CallPlace> mismatched_seeds; // both returned, and the reports differ
  std::vector<StoppedSeed> stopped_seeds;  // either call did not return
  // The median over seeds of first seconds / second seconds, over the seeds
  // on which both calls returned (a stopped call's time is not comparable).
  std::optional<double> wall_time_ratio;
  uint64_t timed_seeds = 0;
};

// `results` as run_bench_calls gives them for two plug-ins, by position:
// each seed's call on the first, then on the second. A seed with only one
// call (an interrupted run) is left out.
Comparison compare_calls(const std::vector<CallResult>& results);

void print_comparison(std::ostream& out, const Comparison& comparison, const std::string& first,
                      const std::string& second);

// {"wall_time_ratio_median": r or null, "report_mismatches": [{"instance",
//  "seed"}, ...], "stopped": [{"instance", "seed", "first", "second"}, ...]}
// (outcome names; "instance" indexes the run's instances)
nlohmann::ordered_json comparison_json(const Comparison& comparison);

} // namespace zelk::host::bench
