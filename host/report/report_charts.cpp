/*
 * Turns the table of calls into chart descriptions, and fits a finished SVG into a page.
 * report_charts draws two cactus plots from the table's columns, then adds the phase transition if
 * some run has a sweep size and some row has a ratio. For that last picture the rows are sorted
 * back into one list of calls per plug-in and ratio, and each list is summarized for the sweep's
 * own row and chart code. inline_svg works on text alone and shares no state with the rest.
 */
#include "report_charts.h"

#include "cactus_chart.h"
#include "phase_chart.h"
#include "sweep_rows.h"

#include <algorithm>
#include <set>

namespace zelk::host::report {
namespace {

// By fuel, the metered count that repeats from run to run; by seconds, which
// every plug-in has (an unmetered one reports no fuel).
NamedChart cactus(const CallTable& table, bool by_seconds) {
  std::vector<plot::CactusLine> lines;
  for (const PluginColumn& column : table.columns) {
    plot::CactusLine line{column.label, {}};
    for (const ReportCall* call : column.calls) {
      const bench::SeedFigures& figures = call->figures;
      if (figures.outcome != Outcome::kSolved) {
        continue;
      }
      if (by_seconds) {
        line.costs.push_back(figures.seconds);
      } else if (figures.fuel_used) {
        // A solved call without a fuel count is left out here but kept in the seconds chart, so
        // one plug-in's line can be shorter by fuel than by seconds.
        line.costs.push_back(static_cast<double>(*figures.fuel_used));
      }
    }
    // A column with no solved call still adds its line, with no costs in it.
    lines.push_back(std::move(line));
  }
  const std::string cost = by_seconds ? "seconds" : "fuel";
  return NamedChart{
      by_seconds ? "cactus-seconds" : "cactus",
      "Cactus plot: each plug-in's solved calls sorted by the " + cost +
          " they took. A line further right solved more; a lower one solved them for less.",
      plot::cactus_chart({"zelk report: solved calls by " + cost}, std::move(lines),
                         by_seconds ? "seconds" : "fuel used")};
}

// The sweep whose settings title the picture: the first in the report.
const ReportRun* first_sweep(const Report& report) {
  for (const ReportRun& run : report.runs) {
    if (run.sweep_variables) {
      return &run;
    }
  }
  return nullptr;
}

// Reads sweep_run.sweep_variables without a check, so the run must come from first_sweep, which
// returns only runs that have it.
NamedChart phase_transition(const CallTable& table, const ReportRun& sweep_run) {
  // The set drops duplicates and sorts upwards; the binary search further down needs that order.
  std::set<uint32_t> ratio_set;
  std::set<uint64_t> seeds;
  for (const CallRow& row : table.rows) {
    if (row.ratio) {
      ratio_set.insert(*row.ratio);
      seeds.insert(row.seed);
    }
  }
  sweep::SweepSettings settings;
  settings.variables = *sweep_run.sweep_variables;
  settings.ratios.assign(ratio_set.begin(), ratio_set.end());
  settings.first_seed = seeds.empty() ? 0 : *seeds.begin();
  // Counts distinct seeds, not rows: seeds 3, 4 and 5 at two ratios make six rows but give
  // first_seed 3 and seeds 3.
  settings.seeds = seeds.size();
  // [plug-in][ratio]: the calls of that ratio's track.
  std::vector<std::vector<std::vector<bench::SeedFigures>>> calls(
      table.columns.size(), std::vector<std::vector<bench::SeedFigures>>(settings.ratios.size()));
  for (const CallRow& row : table.rows) {
    if (!row.ratio) {
      continue;
    }
    // The ratio is in the list, since the list was built from these same rows, so the search finds
    // its exact place: with ratios 3800 and 4200, a row at 4200 gets r = 1.
    const auto r = static_cast<size_t>(
        std::lower_bound(settings.ratios.begin(), settings.ratios.end(), *row.ratio) -
        settings.ratios.begin());
    for (size_t c = 0; c < row.cells.size(); ++c) {
      // A null cell means this plug-in has no call for the row. Cells are matched to columns by
      // position, so both must keep the same order.
      if (row.cells[c] != nullptr) {
        calls[c][r].push_back(row.cells[c]->figures);
      }
    }
  }
  std::vector<std::vector<bench::Summary>> per_ratio(table.columns.size());
  for (size_t c = 0; c < table.columns.size(); ++c) {
    settings.plugins.push_back(table.columns[c].plugin);
    for (const std::vector<bench::SeedFigures>& ratio_calls : calls[c]) {
      // A ratio without calls is summarized too, which keeps one summary per ratio, in the order
      // of settings.ratios.
      per_ratio[c].push_back(bench::summarize_calls(ratio_calls, 0));
    }
  }
  return NamedChart{"phase-transition",
                    "Phase transition: solve rate (left axis) and median fuel used (right axis, "
                    "log scale) against the clause ratio.",
                    sweep::phase_chart("zelk report", settings,
                                       sweep::sweep_rows(settings.ratios, per_ratio, {}))};
}

} // namespace

std::vector<NamedChart> report_charts(const Report& report, const CallTable& table) {
  std::vector<NamedChart> charts;
  // Without columns there would be no plug-in to name in the phase chart's title.
  if (table.columns.empty()) {
    return charts;
  }
  charts.push_back(cactus(table, false));
  charts.push_back(cactus(table, true));
  const ReportRun* sweep_run = first_sweep(report);
  const bool has_ratios = std::any_of(table.rows.begin(), table.rows.end(),
                                      [](const CallRow& row) { return row.ratio.has_value(); });
  if (sweep_run != nullptr && has_ratios) {
    charts.push_back(phase_transition(table, *sweep_run));
  }
  return charts;
}

std::string inline_svg(std::string_view svg, const std::string& id_prefix) {
  // If there is no svg tag, the whole text is kept.
  const size_t start = svg.find("<svg");
  std::string element(svg.substr(start == std::string_view::npos ? 0 : start));
  // Scaled by the page, not fixed at gnuplot's pixel size.
  const std::string open = "<svg ";
  if (element.starts_with(open)) {
    element.insert(open.size(), "class=\"chart\" ");
  }
  const auto replace_all = [&element](const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text. The new text contains the old one, so searching
    // again from the same place would never end.
    for (size_t at = element.find(from); at != std::string::npos;
         at = element.find(from, at + to.size())) {
      element.replace(at, from.size(), to);
    }
  };
  // Ids and the references to them must get the same prefix, or the picture loses the parts it
  // refers to. With prefix p1- the id a becomes p1-a, and #a becomes #p1-a in both href and url().
  // The space before id keeps attributes such as data-id out.
  for (const char quote : {'\'', '"'}) {
    replace_all(std::string(" id=") + quote, std::string(" id=") + quote + id_prefix);
    replace_all(std::string("href=") + quote + "#", std::string("href=") + quote + "#" + id_prefix);
  }
  replace_all("url(#", "url(#" + id_prefix);
  return element;
}

} // namespace zelk::host::report
