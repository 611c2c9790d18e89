/*
 * Describes the phase transition picture of a sweep: solve rate on the left axis and median fuel
 * on a logarithmic right axis, both over the clause ratio. Each plug-in gets two series, filled in
 * one pass over the rows. The result is only data for the plotting code.
 */
#include "phase_chart.h"

#include "plugin_labels.h"

namespace zelk::host::sweep {

using plot::Axis;
using plot::AxisOptions;
using plot::Point;
using plot::Series;

namespace {

std::string plugins_text(const std::vector<std::string>& labels) {
  // Throws std::out_of_range when there are no labels, so a sweep needs at least one plug-in.
  std::string text = labels.at(0);
  for (size_t i = 1; i < labels.size(); ++i) {
    text += " vs " + labels[i];
  }
  return text;
}

// The ratio on the x axis in clauses per variable, as the literature has it.
double clauses_per_variable(uint32_t ratio) {
  // Dividing by a double keeps the fraction: 4267 gives 4.267, where integer division would give
  // 4.
  return ratio / 1000.0;
}

} // namespace

plot::Chart phase_chart(const std::string& command, const SweepSettings& settings,
                        const std::vector<SweepRow>& rows) {
  const std::vector<std::string> labels = plot::plugin_labels(settings.plugins);
  plot::Chart chart;
  chart.title = {command + ": " + plugins_text(labels), settings_text(settings)};
  chart.x = AxisOptions{"clauses per variable (clause_ratio_permille / 1000)", false, std::nullopt,
                        std::nullopt};
  // The axis is fixed at 0 to 1, so pictures of different sweeps can be compared by eye.
  chart.left = AxisOptions{"solve rate", false, 0, 1};
  chart.right = AxisOptions{"median fuel used", true, std::nullopt, std::nullopt};
  for (size_t plugin = 0; plugin < labels.size(); ++plugin) {
    Series rate{"solve rate, " + labels[plugin], Axis::kLeft, {}};
    Series fuel{"median fuel, " + labels[plugin], Axis::kRight, {}};
    for (const SweepRow& row : rows) {
      // Summaries are found by position, so each row must hold them in the order of
      // settings.plugins; a row with too few throws.
      const bench::Summary& summary = row.summaries.at(plugin);
      const double x = clauses_per_variable(row.ratio);
      rate.points.push_back(Point{x, summary.solve_rate});
      fuel.points.push_back(Point{x, summary.fuel_used.median});
    }
    chart.series.push_back(std::move(rate));
    chart.series.push_back(std::move(fuel));
  }
  return chart;
}

} // namespace zelk::host::sweep
