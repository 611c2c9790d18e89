// The figures of a sweep: one row per clause ratio, summarising that
// ratio's calls on each plug-in, and each plug-in's totals over every ratio.
#pragma once

#include "host/lib/bench/bench_calls.h"
#include "host/lib/bench/comparison.h"
#include "host/lib/bench/statistics.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zelk::host::sweep {

// A sweep's calls, ratio by ratio.
struct SweepCalls {
  std::vector<uint32_t> ratios;
  // [ratio index][plug-in index]: that ratio's calls, in seed order.
  std::vector<std::vector<std::vector<bench::SeedFigures>>> figures;
  // [ratio index], with two plug-ins: how their reports and times compare.
  std::vector<bench::Comparison> comparisons;
};

// Splits results as run_bench_calls gives them (every call, or those that
// ended before a stop) for a plan whose tracks are those of `ratios`, in
// that order.
SweepCalls split_by_ratio(const std::vector<uint32_t>& ratios,
                          const std::vector<bench::CallResult>& results, size_t plugins);

struct SweepRow {
  uint32_t ratio = 0;                          // clause_ratio_permille
  std::vector<bench::Summary> summaries;       // one per plug-in, in the plan's order
  std::optional<bench::Comparison> comparison; // with two plug-ins
};

// A row's summaries carry no rate: the ratios shared the run's time.
std::vector<SweepRow> sweep_rows(const SweepCalls& calls);

// Each plug-in's calls over every ratio, rate left at 0: the rate is the
// whole run's (every call of every plug-in), which the caller knows.
std::vector<bench::Summary> sweep_totals(const SweepCalls& calls);

} // namespace zelk::host::sweep
