/*
 * Gathers the costs of a bench's solved calls into one line per plug-in and has them drawn, and
 * checks for gnuplot ahead of a run. The check only prints a warning, while drawing throws if
 * gnuplot is missing.
 */
#include "plot_output.h"

#include "cactus_chart.h"
#include "gnuplot.h"
#include "plugin_labels.h"

#include <iostream>

namespace zelk::host {

void warn_if_cannot_plot(const std::string& path) {
  if (!path.empty() && !plot::find_gnuplot()) {
    std::cerr << "zelk: --plot " << path << ": " << plot::gnuplot_missing_message()
              << "; the run goes on and prints its figures, but draws no picture\n";
  }
}

void draw_cactus_plot(const std::string& path, const std::string& title,
                      const std::vector<std::string>& plugin_paths,
                      const std::vector<bench::CallResult>& results, CactusCost cost) {
  std::vector<plot::CactusLine> lines;
  for (const std::string& label : plot::plugin_labels(plugin_paths)) {
    lines.push_back(plot::CactusLine{label, {}});
  }
  for (const bench::CallResult& result : results) {
    const bench::SeedFigures& call = result.figures;
    // An unsolved call adds no cost: three calls with one unsolved leave two costs.
    if (call.outcome != Outcome::kSolved) {
      continue;
    }
    if (cost == CactusCost::kSeconds) {
      // Lines stand in the order of plugin_paths, so result.plugin indexes both; at() throws
      // std::out_of_range for an index past the end.
      lines.at(result.plugin).costs.push_back(call.seconds);
    } else if (call.fuel_used) {
      lines.at(result.plugin).costs.push_back(static_cast<double>(*call.fuel_used));
    }
  }
  // Whatever is printed reaches the terminal before any word about the picture.
  std::cout.flush();
  plot::draw_svg(plot::cactus_chart({title}, std::move(lines),
                                    cost == CactusCost::kSeconds ? "seconds" : "fuel used"),
                 path);
}

} // namespace zelk::host
