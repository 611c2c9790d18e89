/*
 * Prints a sweep as aligned text: for each plug-in a table with one row per ratio and a line of
 * totals, then the overall call rate and, with two plug-ins, a comparison of them. The number of
 * totals decides how many tables appear. Its index also picks the plug-in's name in the settings
 * and its summary in each row, so the three must share one order. Figures become text first, so
 * that headings and values go through the same column layout.
 */
#include "sweep_output.h"

#include <cstdio>

namespace zelk::host::sweep {
namespace {

using bench::Summary;

// A missing figure prints as a dash, so its column stays filled.
std::string cell(const char* format, const std::optional<double>& value) {
  if (!value) {
    return "-";
  }
  char text[40];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

void print_row(std::ostream& out, const std::string& ratio, const std::string& rate,
               const std::string& median, const std::string& p95, const std::string& seconds,
               const std::vector<std::string>& outcomes) {
  char line[256];
  // snprintf returns the length of its text, so `used` is where the next column starts: 62
  // characters in after these five columns at their least widths, then 12 more per outcome.
  int used = std::snprintf(line, sizeof line, "  %8s %10s %12s %12s %14s", ratio.c_str(),
                           rate.c_str(), median.c_str(), p95.c_str(), seconds.c_str());
  for (const std::string& count : outcomes) {
    used +=
        std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %11s", count.c_str());
  }
  out << line << '\n';
}

void print_table(std::ostream& out, const std::string& title, const std::vector<SweepRow>& rows,
                 size_t plugin) {
  out << title << '\n';
  std::vector<std::string> names;
  // Headings and counts both walk kAllOutcomes, which keeps each count under its name.
  for (const Outcome outcome : bench::kAllOutcomes) {
    names.emplace_back(outcome_name(outcome));
  }
  print_row(out, "ratio", "solve rate", "fuel median", "fuel p95", "seconds median", names);
  for (const SweepRow& row : rows) {
    const Summary& summary = row.summaries[plugin];
    std::vector<std::string> counts;
    for (const Outcome outcome : bench::kAllOutcomes) {
      counts.push_back(std::to_string(summary.count(outcome)));
    }
    print_row(out, std::to_string(row.ratio), cell("%.3f", summary.solve_rate),
              cell("%.0f", summary.fuel_used.median), cell("%.0f", summary.fuel_used.p95),
              cell("%.6f", summary.seconds_per_call.median), counts);
  }
}

void print_comparison(std::ostream& out, const std::vector<SweepRow>& rows,
                      const SweepSettings& settings) {
  out << "comparison: " << settings.plugins[0] << " / " << settings.plugins[1] << '\n';
  out << "     ratio  wall-time ratio (median)  reports\n";
  for (const SweepRow& row : rows) {
    // Needs a comparison in every row; sweep_rows sets them when it is given one per ratio.
    const bench::Comparison& comparison = *row.comparison;
    char line[96];
    std::snprintf(line, sizeof line, "  %8u %25s  ", row.ratio,
                  cell("%.3f", comparison.wall_time_ratio).c_str());
    out << line;
    if (comparison.mismatched_seeds.empty()) {
      out << "the same\n";
      continue;
    }
    out << "differ on seeds";
    for (const bench::CallPlace& place : comparison.mismatched_seeds) {
      out << ' ' << place.seed;
    }
    out << '\n';
  }
}

} // namespace

void print_sweep_tables(std::ostream& out, const std::string& command,
                        const SweepSettings& settings, const std::vector<SweepRow>& rows,
                        const std::vector<Summary>& totals, double calls_per_second) {
  for (size_t plugin = 0; plugin < totals.size(); ++plugin) {
    if (plugin > 0) {
      out << '\n';
    }
    print_table(out, command + ": " + settings.plugins[plugin] + ", " + settings_text(settings),
                rows, plugin);
    char line[128];
    // The total is a percentage while the rows show a fraction: 0.25 is 25.0% here and 0.250
    // there.
    std::snprintf(line, sizeof line, "  %llu calls, solve rate %.1f%%",
                  static_cast<unsigned long long>(totals[plugin].calls),
                  100 * totals[plugin].solve_rate);
    out << line << '\n';
  }
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.1f", calls_per_second);
  out << "  " << rate << " calls per second" << (totals.size() > 1 ? " (both plug-ins)" : "")
      << '\n';
  if (settings.interrupted) {
    out << "  interrupted: the figures cover only the calls that ended\n";
  }
  if (totals.size() > 1) {
    out << '\n';
    print_comparison(out, rows, settings);
  }
}

} // namespace zelk::host::sweep
