/*
 * Warns early when a picture cannot be drawn, and later draws one from the finished calls, with a
 * line per plug-in.
 */
#include "plot_output.h"

#include "host/lib/plot/cactus_chart.h"
#include "host/lib/plot/gnuplot.h"
#include "host/lib/plot/plugin_labels.h"

#include <iostream>

namespace zelk::host {

void warn_if_cannot_plot(const std::string& path) {
  // An empty path means no picture was asked for. A missing gnuplot only gives a warning, so the
  // run itself is not held up.
  if (!path.empty() && !plot::find_gnuplot()) {
    std::cerr << "zelk: --plot " << path << ": " << plot::gnuplot_missing_message()
              << "; the run goes on and prints its figures, but draws no picture\n";
  }
}

void draw_cactus_plot(const std::string& path, const std::string& title,
                      const std::vector<std::string>& plugin_paths,
                      const std::vector<bench::CallResult>& results) {
  std::vector<plot::CactusLine> lines;
  for (const std::string& label : plot::plugin_labels(plugin_paths)) {
    lines.push_back(plot::CactusLine{label, {}});
  }
  for (const bench::CallResult& result : results) {
    // Unsolved calls, and solved ones without a fuel figure, add no point.
    if (result.figures.outcome == Outcome::kSolved && result.figures.fuel_used) {
      // result.plugin indexes plugin_paths, as labels are made in that order: 1 is the second
      // path. at() throws if there is no such line.
      lines.at(result.plugin).fuel.push_back(static_cast<double>(*result.figures.fuel_used));
    }
  }
  // Whatever is printed reaches the terminal before any word about the picture.
  std::cout.flush();
  plot::draw_svg(plot::cactus_chart({title}, std::move(lines)), path);
}

} // namespace zelk::host
