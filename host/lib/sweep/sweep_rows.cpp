/*
 * Groups a sweep's call results by clause ratio and plug-in, then summarises them. split_by_ratio
 * builds the nested figures that the other two functions read: sweep_rows goes along each ratio,
 * sweep_totals gathers one plug-in's calls across the ratios. An index means the same ratio in
 * ratios, figures and, when filled, comparisons, so their order must stay in step.
 */
#include "sweep_rows.h"

namespace zelk::host::sweep {

using bench::CallResult;
using bench::SeedFigures;

SweepCalls split_by_ratio(const std::vector<uint32_t>& ratios,
                          const std::vector<CallResult>& results, size_t plugins) {
  SweepCalls calls;
  calls.ratios = ratios;
  calls.figures.assign(ratios.size(), std::vector<std::vector<SeedFigures>>(plugins));
  for (const CallResult& result : results) {
    // Appending keeps the order of the results within each list, and at() throws if a track or
    // plug-in index lies outside the plan.
    calls.figures.at(result.track).at(result.plugin).push_back(result.figures);
  }
  if (plugins > 1) {
    // By track, not by stretch: a stopped run ends some ratios short.
    std::vector<std::vector<CallResult>> per_ratio(ratios.size());
    for (const CallResult& result : results) {
      per_ratio.at(result.track).push_back(result);
    }
    for (const std::vector<CallResult>& ratio_results : per_ratio) {
      calls.comparisons.push_back(bench::compare_calls(ratio_results));
    }
  }
  return calls;
}

std::vector<SweepRow> sweep_rows(const SweepCalls& calls) {
  std::vector<SweepRow> rows;
  for (size_t i = 0; i < calls.ratios.size(); ++i) {
    SweepRow row;
    row.ratio = calls.ratios[i];
    for (const std::vector<SeedFigures>& plugin_calls : calls.figures[i]) {
      row.summaries.push_back(bench::summarize_calls(plugin_calls, 0));
    }
    // With one plug-in comparisons is empty, and the row's comparison stays unset.
    if (i < calls.comparisons.size()) {
      row.comparison = calls.comparisons[i];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<bench::Summary> sweep_totals(const SweepCalls& calls) {
  // The first ratio's count stands for them all, so each ratio needs a list per plug-in, even an
  // empty one.
  const size_t plugins = calls.figures.empty() ? 0 : calls.figures.front().size();
  std::vector<bench::Summary> totals;
  for (size_t plugin = 0; plugin < plugins; ++plugin) {
    std::vector<SeedFigures> all;
    for (const auto& ratio_calls : calls.figures) {
      all.insert(all.end(), ratio_calls[plugin].begin(), ratio_calls[plugin].end());
    }
    totals.push_back(bench::summarize_calls(all, 0));
  }
  return totals;
}

} // namespace zelk::host::sweep
