/*
 * Turns a report's call table into named charts, and prepares a drawn SVG for embedding in a page.
 * The cactus chart is made from the table alone; the phase chart also needs a sweep run for its
 * settings and rows that carry a ratio. For the phase chart the table is regrouped by ratio and
 * plug-in into the form the sweep code takes, so both draw through the same functions.
 */
#include "report_charts.h"

#include "host/lib/plot/cactus_chart.h"
#include "host/lib/sweep/phase_chart.h"
#include "host/lib/sweep/sweep_rows.h"

#include <algorithm>
#include <set>

namespace zelk::host::report {
namespace {

// A plug-in that solved nothing still gets a line, with no points. Solved calls without a fuel
// figure are left out, as they have no place on the axis.
NamedChart cactus(const CallTable& table) {
  std::vector<plot::CactusLine> lines;
  for (const PluginColumn& column : table.columns) {
    plot::CactusLine line{column.label, {}};
    for (const ReportCall* call : column.calls) {
      if (call->figures.outcome == Outcome::kSolved && call->figures.fuel_used) {
        line.fuel.push_back(static_cast<double>(*call->figures.fuel_used));
      }
    }
    lines.push_back(std::move(line));
  }
  return NamedChart{"cactus",
                    "Cactus plot: each plug-in's solved calls sorted by the fuel they used. A line "
                    "further right solved more; a lower one solved them for less.",
                    plot::cactus_chart({"zelk report: solved calls by fuel"}, std::move(lines))};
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

// Needs at least one row with a ratio, because front() and back() are read below, and a sweep_run
// whose sweep_variables is set. report_charts checks both before it calls.
NamedChart phase_transition(const CallTable& table, const ReportRun& sweep_run) {
  std::set<uint32_t> ratio_set;
  for (const CallRow& row : table.rows) {
    if (row.ratio) {
      ratio_set.insert(*row.ratio);
    }
  }
  sweep::SweepCalls calls;
  calls.ratios.assign(ratio_set.begin(), ratio_set.end());
  // Indexed by ratio, then plug-in, then call. All slots exist from the start, so a plug-in
  // without calls at some ratio has an empty list there.
  calls.figures.assign(calls.ratios.size(),
                       std::vector<std::vector<bench::SeedFigures>>(table.columns.size()));
  for (const CallRow& row : table.rows) {
    if (!row.ratio) {
      continue;
    }
    // The ratios come from a set, so they are sorted and distinct, and this search finds the exact
    // position of the row's ratio.
    const size_t r =
        static_cast<size_t>(std::lower_bound(calls.ratios.begin(), calls.ratios.end(), *row.ratio) -
                            calls.ratios.begin());
    for (size_t c = 0; c < row.cells.size(); ++c) {
      if (row.cells[c] != nullptr) {
        calls.figures[r][c].push_back(row.cells[c]->figures);
      }
    }
  }
  sweep::SweepSettings settings;
  settings.variables = *sweep_run.sweep_variables;
  settings.ratios = sweep::RatioRange{calls.ratios.front(), calls.ratios.back(), 1};
  if (calls.ratios.size() > 1) {
    // Ratios 4000, 4100 and 4200 give a step of 100; a lone ratio keeps the step of 1.
    settings.ratios.step = calls.ratios[1] - calls.ratios[0];
  }
  for (const PluginColumn& column : table.columns) {
    settings.plugins.push_back(column.plugin);
  }
  // A seed recurs at several ratios, so distinct values are counted: seeds 1 to 3 at five ratios
  // make 15 rows but 3 seeds.
  std::set<uint64_t> seeds;
  for (const CallRow& row : table.rows) {
    seeds.insert(row.seed);
  }
  settings.first_seed = seeds.empty() ? 0 : *seeds.begin();
  settings.seeds = seeds.size();
  return NamedChart{"phase-transition",
                    "Phase transition: solve rate (left axis) and median fuel used (right axis, "
                    "log scale) against the clause ratio.",
                    sweep::phase_chart("zelk report", settings, sweep::sweep_rows(calls))};
}

} // namespace

std::vector<NamedChart> report_charts(const Report& report, const CallTable& table) {
  std::vector<NamedChart> charts;
  if (table.columns.empty()) {
    return charts;
  }
  charts.push_back(cactus(table));
  const ReportRun* sweep_run = first_sweep(report);
  const bool has_ratios = std::any_of(table.rows.begin(), table.rows.end(),
                                      [](const CallRow& row) { return row.ratio.has_value(); });
  if (sweep_run != nullptr && has_ratios) {
    charts.push_back(phase_transition(table, *sweep_run));
  }
  return charts;
}

// Ids are shared by a whole HTML page, so two embedded charts with equal ids would pick up each
// other's parts. Each id and each reference to one gets the prefix: with "a-", id="p" becomes
// id="a-p" and url(#p) becomes url(#a-p).
std::string inline_svg(std::string_view svg, const std::string& id_prefix) {
  const size_t start = svg.find("<svg");
  // Whatever precedes the element, such as an XML declaration, does not belong inside a page. Text
  // without the tag is kept whole.
  std::string element(svg.substr(start == std::string_view::npos ? 0 : start));
  // Scaled by the page, not fixed at gnuplot's pixel size.
  const std::string open = "<svg ";
  if (element.starts_with(open)) {
    element.insert(open.size(), "class=\"chart\" ");
  }
  const auto replace_all = [&element](const std::string& from, const std::string& to) {
    // The search resumes after the inserted text: `to` contains `from` here, so starting again at
    // the same place would never end.
    for (size_t at = element.find(from); at != std::string::npos;
         at = element.find(from, at + to.size())) {
      element.replace(at, from.size(), to);
    }
  };
  for (const char quote : {'\'', '"'}) {
    replace_all(std::string(" id=") + quote, std::string(" id=") + quote + id_prefix);
    replace_all(std::string("href=") + quote + "#", std::string("href=") + quote + "#" + id_prefix);
  }
  replace_all("url(#", "url(#" + id_prefix);
  return element;
}

} // namespace zelk::host::report
