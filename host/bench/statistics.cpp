/*
 * Turns the figures of a batch of calls into a summary. Each optional figure is first gathered
 * from the calls that have it, then sorted and reduced to a mean and quantiles, so the spreads of
 * one summary may rest on different numbers of calls. summarize_instances sorts the calls into
 * groups and runs the same code on each.
 */
#include "statistics.h"

#include <algorithm>
#include <numeric>

namespace zelk::host::bench {
namespace {

// The value at rank ceil(percent * n / 100), in whole numbers so that no
// rounding moves a rank.
template <class Value>
Value nearest_rank(const std::vector<Value>& sorted, uint64_t percent) {
  // Adding 99 rounds the division up: the median of 4 values has rank (200 + 99) / 100 = 2. The
  // values must be sorted and not empty.
  const uint64_t rank = (percent * sorted.size() + 99) / 100;
  return sorted[std::clamp<uint64_t>(rank, 1, sorted.size()) - 1];
}

template <class Field>
std::vector<double> present(const std::vector<SeedFigures>& calls, Field field) {
  std::vector<double> values;
  for (const SeedFigures& call : calls) {
    // Tests whether the figure is there, not its value, so a reported 0 is kept.
    if (const auto& value = call.*field) {
      values.push_back(static_cast<double>(*value));
    }
  }
  return values;
}

// Kept apart from present, which goes through double and would lose the low digits of large fuel
// figures.
std::vector<int64_t> present_fuel(const std::vector<SeedFigures>& calls) {
  std::vector<int64_t> values;
  for (const SeedFigures& call : calls) {
    if (call.fuel_used) {
      values.push_back(*call.fuel_used);
    }
  }
  return values;
}

} // namespace

WholeQuantiles quantiles_of(std::vector<int64_t> values) {
  if (values.empty()) {
    return {};
  }
  std::sort(values.begin(), values.end());
  return WholeQuantiles{nearest_rank(values, 50), nearest_rank(values, 95), values.back()};
}

Spread spread_of(std::vector<double> values) {
  if (values.empty()) {
    return {};
  }
  std::sort(values.begin(), values.end());
  // Added up after sorting, so the same values give the same mean whatever order the calls came
  // in.
  const double sum = std::accumulate(values.begin(), values.end(), 0.0);
  return Spread{sum / static_cast<double>(values.size()), nearest_rank(values, 50),
                nearest_rank(values, 95), values.back()};
}

Summary summarize_calls(const std::vector<SeedFigures>& calls, double calls_per_second,
                        std::optional<double> timeout_seconds) {
  Summary summary;
  summary.calls = calls.size();
  std::vector<double> seconds;
  double penalised = 0;
  for (const SeedFigures& call : calls) {
    ++summary.outcomes[static_cast<size_t>(call.outcome)];
    seconds.push_back(call.seconds);
    if (call.fuel_used) {
      // The total stays absent until a first call reports fuel, and is 128 bits wide because a sum
      // of int64_t figures can pass 2^63.
      summary.fuel_total = summary.fuel_total.value_or(0) + static_cast<__int128>(*call.fuel_used);
    }
    if (timeout_seconds) {
      // With a limit of 10 s, one call solved in 3 s and one unsolved give (3 + 20) / 2 = 11.5.
      penalised += call.outcome == Outcome::kSolved ? call.seconds : 2 * *timeout_seconds;
    }
  }
  if (timeout_seconds && summary.calls > 0) {
    summary.par2 = penalised / static_cast<double>(summary.calls);
  }
  if (summary.calls > 0) {
    summary.solve_rate =
        static_cast<double>(summary.count(Outcome::kSolved)) / static_cast<double>(summary.calls);
  }
  summary.fuel_used = spread_of(present(calls, &SeedFigures::fuel_used));
  summary.fuel_used_exact = quantiles_of(present_fuel(calls));
  summary.peak_memory = spread_of(present(calls, &SeedFigures::peak_memory));
  summary.seconds_per_call = spread_of(std::move(seconds));
  summary.cpu_seconds = spread_of(present(calls, &SeedFigures::cpu_seconds));
  summary.max_rss = spread_of(present(calls, &SeedFigures::max_rss));
  summary.calls_per_second = calls_per_second;
  return summary;
}

std::vector<Summary> summarize_instances(const std::vector<SeedFigures>& calls, size_t instances,
                                         std::optional<double> timeout_seconds) {
  std::vector<std::vector<SeedFigures>> per_instance(instances);
  for (const SeedFigures& call : calls) {
    // at throws for an instance index out of range. An instance without calls still gets a
    // summary, so positions in the result match the instance list.
    per_instance.at(call.instance).push_back(call);
  }
  std::vector<Summary> summaries;
  for (const std::vector<SeedFigures>& instance_calls : per_instance) {
    summaries.push_back(summarize_calls(instance_calls, 0, timeout_seconds));
  }
  return summaries;
}

} // namespace zelk::host::bench
