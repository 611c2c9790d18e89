#include "cactus_chart.h"

#include <algorithm>

namespace zelk::host::plot {

// Above this many points a marker each would blot the line out.
constexpr size_t kMostMarkedPoints = 60;
// A picture some thousand points wide draws a longer line no better, only
// slower and larger: past this, every k-th call is drawn, and the last.
constexpr size_t kMostDrawnPoints = 2000;

Chart cactus_chart(std::vector<std::string> title, std::vector<CactusLine> lines,
                   const std::string& cost) {
  Chart chart;
  chart.title = std::move(title);
  chart.x = AxisOptions{"calls solved", false, 0, std::nullopt};
  chart.left = AxisOptions{cost, true, std::nullopt, std::nullopt};
  for (CactusLine& line : lines) {
    std::sort(line.costs.begin(), line.costs.end());
    Series series{line.name, Axis::kLeft, {}};
    const size_t count = line.costs.size();
    const size_t step = std::max<size_t>((count + kMostDrawnPoints - 1) / kMostDrawnPoints, 1);
    for (size_t k = 0; k < count; k += step) {
      series.points.push_back(Point{static_cast<double>(k + 1), line.costs[k]});
    }
    if (count > 0 && (count - 1) % step != 0) {
      series.points.push_back(Point{static_cast<double>(count), line.costs.back()});
    }
    chart.markers = chart.markers && series.points.size() <= kMostMarkedPoints;
    chart.series.push_back(std::move(series));
  }
  return chart;
}

} // namespace zelk::host::plot
