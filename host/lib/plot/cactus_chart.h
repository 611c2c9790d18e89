// The cactus plot of the SAT competitions: for each solver, its solved
// calls sorted by the fuel they used, so the point (k, f) says "k calls
// were solved within f fuel each". A line further right solved more; a
// lower one solved them for less.
#pragma once

#include "chart.h"

#include <string>
#include <vector>

namespace zelk::host::plot {

struct CactusLine {
  std::string name;
  std::vector<double> fuel; // one value per solved call, in any order
};

Chart cactus_chart(std::vector<std::string> title, std::vector<CactusLine> lines);

} // namespace zelk::host::plot
