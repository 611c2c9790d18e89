/*
 * Regroups a sweep's results by ratio: compare_by_ratio splits the calls by track and compares
 * each group, and sweep_rows joins such comparisons with the summaries, matching them by the
 * ratio's index.
 */
#include "sweep_rows.h"

namespace zelk::host::sweep {

std::vector<SweepRow> sweep_rows(const std::vector<uint32_t>& ratios,
                                 const std::vector<std::vector<bench::Summary>>& per_instance,
                                 const std::vector<bench::Comparison>& comparisons) {
  std::vector<SweepRow> rows;
  for (size_t i = 0; i < ratios.size(); ++i) {
    SweepRow row;
    row.ratio = ratios[i];
    for (const std::vector<bench::Summary>& plugin : per_instance) {
      // at() throws when a plug-in has fewer summaries than there are ratios.
      row.summaries.push_back(plugin.at(i));
    }
    if (i < comparisons.size()) {
      row.comparison = comparisons[i];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<bench::Comparison> compare_by_ratio(size_t ratios,
                                                const std::vector<bench::CallResult>& results) {
  // By track, not by stretch: a stopped run ends some ratios short.
  std::vector<std::vector<bench::CallResult>> per_ratio(ratios);
  for (const bench::CallResult& result : results) {
    per_ratio.at(result.place.instance).push_back(result);
  }
  std::vector<bench::Comparison> comparisons;
  // A ratio with no calls still gets an entry, so entry i stays that of ratio i.
  for (const std::vector<bench::CallResult>& ratio_results : per_ratio) {
    comparisons.push_back(bench::compare_calls(ratio_results));
  }
  return comparisons;
}

} // namespace zelk::host::sweep
