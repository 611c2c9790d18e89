// The figures of a sweep: one row per clause ratio, summarising that
// ratio's calls on each plug-in.
#pragma once

#include "comparison.h"
#include "statistics.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zelk::host::sweep {

struct SweepRow {
  uint32_t ratio = 0;                          // clause_ratio_permille
  std::vector<bench::Summary> summaries;       // one per plug-in, in the plan's order
  std::optional<bench::Comparison> comparison; // with two plug-ins
};

// `per_instance[plugin][i]` is the summary of the track of `ratios[i]`;
// `comparisons`, with two plug-ins, has one per ratio (else none).
std::vector<SweepRow> sweep_rows(const std::vector<uint32_t>& ratios,
                                 const std::vector<std::vector<bench::Summary>>& per_instance,
                                 const std::vector<bench::Comparison>& comparisons);

// With two plug-ins: how they compare at each ratio (results as
// run_bench_calls gives them, one track per ratio).
std::vector<bench::Comparison> compare_by_ratio(size_t ratios,
                                                const std::vector<bench::CallResult>& results);

} // namespace zelk::host::sweep
