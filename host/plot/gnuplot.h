// Drawing a Chart as an SVG file with gnuplot (Debian's gnuplot-nox), run
// as a child process: its program and data go to its standard input, the
// picture comes back on its standard output and is written here. No shell
// is involved and no path is handed to gnuplot.
#pragma once

#include "chart.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace zelk::host::plot {

class PlotError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The gnuplot program: the first executable `gnuplot` in an absolute folder
// of PATH (a relative one would run whatever the current folder holds).
// Nothing when there is none.
std::optional<std::string> find_gnuplot();

// What to tell a user whose gnuplot is missing.
std::string gnuplot_missing_message();

// The SVG document of `chart`. Throws PlotError when gnuplot is missing or
// fails (with what it said).
std::string render_svg(const Chart& chart);

// Draws `chart` into `path`. Throws PlotError when gnuplot is missing or
// fails (with what it said), or when `path` cannot be written (naming it).
void draw_svg(const Chart& chart, const std::string& path);

} // namespace zelk::host::plot
