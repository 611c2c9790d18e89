// The summary of a batch of calls: how many ended each way, and the spread
// of fuel, peak memory and time over the calls that report each figure.
//
// Quantiles are nearest-rank: the q-quantile of n sorted values is the one
// at rank ceil(q * n), so every quantile is a value some call produced (the
// median of 1, 2, 3, 4 is 2).
#pragma once

#include "seed_figures.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelk::host::bench {

// Over the values present; all absent when there are none.
struct Spread {
  std::optional<double> mean;
  std::optional<double> median;
  std::optional<double> p95;
  std::optional<double> max;
};

// The quantiles of whole figures, exact: a double holds integers only up
// to 2^53, and fuel can pass that.
struct WholeQuantiles {
  std::optional<int64_t> median;
  std::optional<int64_t> p95;
  std::optional<int64_t> max;
};

struct Summary {
  uint64_t calls = 0;
  // Indexed by Outcome.
  std::array<uint64_t, kOutcomeCount> outcomes{};
  double solve_rate = 0; // solved / calls, 0 for no calls
  Spread fuel_used;      // out-of-fuel calls count what they were charged
  WholeQuantiles fuel_used_exact;
  Spread peak_memory;
  Spread seconds_per_call;
  Spread cpu_seconds; // of the calls that report resources
  Spread max_rss;
  // The fuel of every call that reports it, added up; none when no call does.
  std::optional<__int128> fuel_total;
  // With a time limit: the SAT competitions' penalised average runtime, the
  // mean over calls of a solved call's seconds and twice the limit for any
  // other call.
  std::optional<double> par2;
  double calls_per_second = 0;

  uint64_t count(Outcome outcome) const { return outcomes[static_cast<size_t>(outcome)]; }
};

Spread spread_of(std::vector<double> values);
WholeQuantiles quantiles_of(std::vector<int64_t> values);

// `calls_per_second` is the caller's: it depends on the wall time of the
// whole run, which no single call knows. `timeout_seconds` is the run's
// limit on each call, if any.
Summary summarize_calls(const std::vector<SeedFigures>& calls, double calls_per_second,
                        std::optional<double> timeout_seconds = std::nullopt);

// One summary per instance (SeedFigures::instance below `instances`), rate 0.
std::vector<Summary> summarize_instances(const std::vector<SeedFigures>& calls, size_t instances,
                                         std::optional<double> timeout_seconds);

} // namespace zelk::host::bench
