// The cactus plot of the SAT competitions: for each solver, its solved
// calls sorted by what they cost (fuel or seconds), so the point (k, f)
// says "k calls were solved within f each". A line further right solved
// more; a lower one solved them for less.
#pragma once

#include "chart.h"

#include <string>
#include <vector>

namespace zelk::host::plot {

struct CactusLine {
  std::string name;
  std::vector<double> costs; // one value per solved call, in any order
};

// `cost` labels the y axis ("fuel used", "seconds").
Chart cactus_chart(std::vector<std::string> title, std::vector<CactusLine> lines,
                   const std::string& cost);

} // namespace zelk::host::plot
