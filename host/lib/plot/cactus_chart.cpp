#include "cactus_chart.h"

#include <algorithm>

namespace zelk::host::plot {

// Above this many points a marker each would blot the line out.
constexpr size_t kMostMarkedPoints = 60;
// A picture some thousand points wide draws a longer line no better, only
// slower and larger: past this, every k-th call is drawn, and the last.
constexpr size_t kMostDrawnPoints = 2000;

Chart cactus_chart(std::vector<std::string> title, std::vector<CactusLine> lines) {
  Chart chart;
  chart.title = std::move(title);
  chart.x = AxisOptions{"calls solved", false, 0, std::nullopt};
  chart.left = AxisOptions{"fuel used", true, std::nullopt, std::nullopt};
  for (CactusLine& line : lines) {
    std::sort(line.fuel.begin(), line.fuel.end());
    Series series{line.name, Axis::kLeft, {}};
    const size_t count = line.fuel.size();
    const size_t step = (count + kMostDrawnPoints - 1) / kMostDrawnPoints;
    for (size_t k = 0; k < count; k += std::max<size_t>(step, 1)) {
      series.points.push_back(Point{static_cast<double>(k + 1), line.fuel[k]});
    }
    if (count > 0 && (count - 1) % std::max<size_t>(step, 1) != 0) {
      series.points.push_back(Point{static_cast<double>(count), line.fuel.back()});
    }
    chart.markers = chart.markers && series.points.size() <= kMostMarkedPoints;
    chart.series.push_back(std::move(series));
  }
  return chart;
}

} // namespace zelk::host::plot
