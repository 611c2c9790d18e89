// The pictures of a report, as the bench and sweep commands draw them: the
// cactus plots of every plug-in's solved calls, by fuel and by seconds,
// and, for sweeps, the phase transition over their clause ratios.
#pragma once

#include "call_table.h"

#include "chart.h"

#include <string>
#include <vector>

namespace zelk::host::report {

struct NamedChart {
  std::string id;      // for the page: "cactus", "cactus-seconds", "phase-transition"
  std::string caption; // what it shows
  plot::Chart chart;
};

std::vector<NamedChart> report_charts(const Report& report, const CallTable& table);

// gnuplot's SVG document as an element of the page: without its XML
// prolog, scaled to the page's width, and with its ids prefixed by
// `id_prefix`, so that two pictures on one page keep their own.
std::string inline_svg(std::string_view svg, const std::string& id_prefix);

} // namespace zelk::host::report
