/*
 * Writes the whole report as one HTML page to a stream, from data that is already complete.
 * write_report_page sends the head with its content policy, then the banner, run records, summary,
 * pictures and call table in that order, and the script last. The helpers above it either build
 * plain text for a cell or write one section straight to the stream, and they keep no state
 * between calls. Plain text from the results has to be escaped on its way out, while a picture is
 * passed through as ready markup.
 */
#include "report_page.h"

#include "call_section.h"
#include "column_summary.h"
#include "figure_text.h"
#include "html_text.h"
#include "page_assets.h"

#include "json_format.h"
#include "seed_figures.h"

namespace zelk::host::report {
namespace {

// If none of the three limits is present, a sweep says "not recorded" and other runs say "none".
// As soon as one is present, timeout and memory are both spelled out: a memory limit of 1000 alone
// gives "timeout none, memory 1000 B". The sandbox is mentioned only when it was recorded.
std::string limits_text(const ReportRun& run) {
  if (!run.sandbox && !run.timeout_seconds && !run.memory_limit) {
    return run.kind == "sweep" ? "not recorded" : "none";
  }
  std::string text = "timeout " + (run.timeout_seconds ? shortest(*run.timeout_seconds) + " s"
                                                       : std::string("none"));
  text += ", memory " +
          (run.memory_limit ? std::to_string(*run.memory_limit) + " B" : std::string("no limit"));
  if (run.sandbox) {
    text += *run.sandbox ? ", sandbox" : ", no sandbox";
  }
  return text;
}

std::string state_text(const ReportRun& run) {
  std::string text = run.interrupted ? "interrupted or partial" : "complete";
  // Files merged for this report take precedence over a merge the record itself tells of, so only
  // one of the two is shown.
  if (run.files.size() > 1) {
    text += ", " + std::to_string(run.files.size()) + " shards merged";
  } else if (run.merged_files > 0) {
    text += ", merged from " + std::to_string(run.merged_files) + " files";
  }
  return text;
}

void write_banner(std::ostream& out, const Report& report) {
  if (report.unverified.empty()) {
    return;
  }
  out << "<div class=\"banner\" id=\"unverified\" role=\"alert\"><strong>Unverified figures."
         "</strong> These results failed zelk's checks and are shown only because "
         "<code>--unverified</code> was given; do not rely on them:<ul>";
  // The reasons hold file names and error messages, so they are escaped like other input.
  for (const std::string& reason : report.unverified) {
    out << "<li>" << html_escaped(reason) << "</li>";
  }
  out << "</ul></div>\n";
}

std::string files_text(const ReportRun& run) {
  std::string files;
  for (const std::string& file : run.files) {
    files += (files.empty() ? "" : ", ") + file;
  }
  return files;
}

// One column per run, one row per field of the record: side by side, as
// the runs are compared.
void write_runs(std::ostream& out, const Report& report) {
  // The lambdas capture nothing, which lets them stand next to named functions such as limits_text
  // as plain function pointers. A new row of the table needs only a new entry here.
  const struct {
    const char* name;
    const char* css_class;
    std::string (*text)(const ReportRun&);
  } fields[] = {
      {"plug-in", "path", [](const ReportRun& run) { return run.plugin; }},
      {"SHA-256", "sha", [](const ReportRun& run) { return run.plugin_sha256; }},
      {"what ran", nullptr, [](const ReportRun& run) { return run.kind + ": " + run.plan; }},
      {"fuel budget", nullptr,
       [](const ReportRun& run) { return std::to_string(run.fuel_budget); }},
      {"limits", nullptr, limits_text},
      {"zelk", nullptr,
       [](const ReportRun& run) {
         return run.zelk_version.empty() ? std::string("not recorded") : run.zelk_version;
       }},
      {"machine", nullptr,
       [](const ReportRun& run) {
         return run.machine.empty() ? std::string("not recorded") : run.machine;
       }},
      {"workers", nullptr, [](const ReportRun& run) { return std::to_string(run.jobs); }},
      {"wall seconds", nullptr, [](const ReportRun& run) { return fixed(run.wall_seconds, 3); }},
      {"state", nullptr, state_text},
      {"results files", "path", files_text},
  };
  out << "<section id=\"runs\"><h2>Runs</h2>\n<table id=\"run-table\"><thead><tr><th></th>";
  // Runs are numbered from 1. The cells below go through report.runs in the same order, which is
  // what ties each column to its heading.
  for (size_t i = 0; i < report.runs.size(); ++i) {
    out << "<th>run " << i + 1 << "</th>";
  }
  out << "</tr></thead><tbody>\n";
  for (const auto& field : fields) {
    out << "<tr><th>" << field.name << "</th>";
    for (const ReportRun& run : report.runs) {
      td(out, field.text(run), field.css_class);
    }
    out << "</tr>\n";
  }
  out << "</tbody></table></section>\n";
}

// "34 unsolved, 3 crashed": the outcomes other than solved that occurred.
std::string other_outcomes(const bench::Summary& summary) {
  std::string text;
  // The outcomes appear in the order of kAllOutcomes, not by how often they occurred.
  for (const Outcome outcome : bench::kAllOutcomes) {
    if (outcome != Outcome::kSolved && summary.count(outcome) > 0) {
      text += (text.empty() ? "" : ", ") + std::to_string(summary.count(outcome)) + " " +
              std::string(outcome_name(outcome));
    }
  }
  return text.empty() ? "none" : text;
}

void write_summary(std::ostream& out, const CallTable& table) {
  // The summaries are made before anything is written, because the heading must already know
  // whether any plug-in has a PAR-2 score. The same flag decides over the heading and the cells,
  // so the columns line up.
  std::vector<bench::Summary> summaries;
  bool any_par2 = false;
  for (const PluginColumn& column : table.columns) {
    summaries.push_back(column_summary(column));
    any_par2 = any_par2 || summaries.back().par2.has_value();
  }
  out << "<section id=\"summary\"><h2>Summary</h2>\n<table id=\"summary-table\"><thead><tr>"
         "<th>plug-in</th><th>calls</th><th>solved</th><th>solve rate</th>";
  if (any_par2) {
    out << "<th>PAR-2 seconds</th>";
  }
  out << "<th>fuel median</th><th>fuel p95</th><th>seconds median</th><th>seconds p95</th>"
         "<th>peak memory median (B)</th><th>other outcomes</th></tr></thead><tbody>\n";
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const bench::Summary& summary = summaries[c];
    out << "<tr>";
    td(out, table.columns[c].label, "label");
    td(out, std::to_string(summary.calls), "n");
    td(out, std::to_string(summary.count(Outcome::kSolved)), "n");
    // The rate is a fraction: 0.125 is shown as "12.5%".
    td(out, fixed(100 * summary.solve_rate, 1) + "%", "n");
    if (any_par2) {
      // A plug-in without a score still gets its cell when another one has a score; leaving it out
      // would shift the rest of the row to the left.
      td(out, optional_fixed(summary.par2, 6), "n");
    }
    td(out, optional_number(summary.fuel_used_exact.median), "n");
    td(out, optional_number(summary.fuel_used_exact.p95), "n");
    td(out, optional_fixed(summary.seconds_per_call.median, 6), "n");
    td(out, optional_fixed(summary.seconds_per_call.p95, 6), "n");
    // Without a median the cell stays empty, so it cannot be mistaken for a measured zero.
    td(out, summary.peak_memory.median ? fixed(*summary.peak_memory.median, 0) : "", "n");
    td(out, other_outcomes(summary));
    out << "</tr>\n";
  }
  out << "</tbody></table>\n";
  if (!any_par2) {
    out << "<p class=\"note\">No PAR-2 score: the runs had no <code>--timeout</code>.</p>\n";
  }
  out << "</section>\n";
}

void write_charts(std::ostream& out, const std::vector<RenderedChart>& charts) {
  if (charts.empty()) {
    return;
  }
  out << "<section id=\"plots\"><h2>Plots</h2>\n";
  for (const RenderedChart& chart : charts) {
    out << "<figure id=\"" << html_escaped(chart.id) << "\">";
    // An empty svg is the sign that the picture was not drawn; the note then takes its place in
    // the figure.
    if (chart.svg.empty()) {
      out << "<p class=\"note\">Not drawn: " << html_escaped(chart.note) << "</p>";
    } else {
      // Written without escaping, since it is markup. It must already be an element with ids of
      // its own, as inline_svg makes it.
      out << chart.svg;
    }
    out << "<figcaption>" << html_escaped(chart.caption) << "</figcaption></figure>\n";
  }
  out << "</section>\n";
}

// Returns plain text, "zelk report: a vs b" for labels a and b; the caller escapes it both for the
// title and for the heading.
std::string page_title(const CallTable& table) {
  std::string title = "zelk report: ";
  for (size_t c = 0; c < table.columns.size(); ++c) {
    title += (c > 0 ? " vs " : "") + table.columns[c].label;
  }
  return title;
}

} // namespace

void write_report_page(std::ostream& out, const Report& report, const CallTable& table,
                       const std::vector<RenderedChart>& charts) {
  uint64_t calls = 0;
  for (const PluginColumn& column : table.columns) {
    // Counted over the columns, so a row solved by two plug-ins counts twice: ten full rows of two
    // plug-ins are 20 calls in 10 rows.
    calls += column.calls.size();
  }
  // Nothing may load, and no script but ours may run, whatever a results
  // file managed to put into the page.
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'; script-src "
      << script_hash_source(kPageScript) << "\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>" << html_escaped(page_title(table)) << "</title>\n<style>" << kPageStyle
      << "</style></head>\n<body>\n<header><h1>" << html_escaped(page_title(table)) << "</h1>"
      << "<p class=\"note\">" << calls << " calls of " << table.columns.size()
      << (table.columns.size() == 1 ? " plug-in" : " plug-ins") << " in " << table.rows.size()
      << " rows, from " << report.runs.size() << (report.runs.size() == 1 ? " run" : " runs")
      << "; written by zelk " << zelk_version() << ".</p></header>\n";
  // Comes before the tables, so that the warning is read before the figures it is about.
  write_banner(out, report);
  write_runs(out, report);
  write_summary(out, table);
  write_charts(out, charts);
  write_call_section(out, table);
  // The policy in the head allows the script by the hash of kPageScript, so the element must hold
  // exactly that text; one added space or line break and the browser would refuse to run it. An
  // inline script runs when the parser reaches it, and here the tables above already exist.
  out << "<script>" << kPageScript << "</script>\n</body></html>\n";
}

} // namespace zelk::host::report
