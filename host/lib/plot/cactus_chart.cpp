/*
 * Sorts each line's costs and plots the k-th cheapest call at x = k.
 */
#include "cactus_chart.h"

#include <algorithm>

namespace zelk::host::plot {

// Above this many points a marker each would blot the line out.
constexpr size_t kMostMarkedPoints = 60;

Chart cactus_chart(std::vector<std::string> title, std::vector<CactusLine> lines,
                   const std::string& cost) {
  Chart chart;
  chart.title = std::move(title);
  chart.x = AxisOptions{"calls solved", false, 0, std::nullopt};
  chart.left = AxisOptions{cost, true, std::nullopt, std::nullopt};
  for (CactusLine& line : lines) {
    std::sort(line.costs.begin(), line.costs.end());
    Series series{line.name, Axis::kLeft, {}};
    for (size_t k = 0; k < line.costs.size(); ++k) {
      // Costs of 30, 10 and 20 give the points (1, 10), (2, 20) and (3, 30).
      series.points.push_back(Point{static_cast<double>(k + 1), line.costs[k]});
    }
    // One line over the limit turns markers off for the whole chart; no later line turns them on
    // again.
    chart.markers = chart.markers && series.points.size() <= kMostMarkedPoints;
    chart.series.push_back(std::move(series));
  }
  return chart;
}

} // namespace zelk::host::plot
