#include "report_command.h"

#include "call_table.h"
#include "gnuplot.h"
#include "input_files.h"
#include "report_charts.h"
#include "report_input.h"
#include "report_page.h"
#include "written_output.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace zelk::host {
namespace {

constexpr const char* kReportFooter =
    R"(Each RESULTS file is the --json output of `zelk bench` (a track or a file
set) or `zelk sweep`. Files that are shards of one run are merged as
bench-merge merges them; runs of different plug-ins (by SHA-256, budget and
limits) stand side by side, their calls matched by track or file and seed.
Every file goes through the merge's checks: one that fails is refused (exit
2), naming the file and line, unless --unverified is given, in which case its
figures are shown under a banner that says they did not verify. A merged file
is refused as the merge refuses it: give the files it was made from.

The page needs nothing but itself: no network, no external script, style or
font. Its tables are plain HTML; an inline script sorts the per-call table by
any column, filters it by outcome (or to the calls whose outcomes differ) and
pages it 1000 calls at a time. The pictures (the cactus plots by fuel and by
seconds, and the phase transition for sweeps) are drawn by gnuplot and inlined as SVG; without
gnuplot the page is written without them and the exit status is 1.)";

std::vector<report::RenderedChart>
rendered_charts(const report::Report& report, const report::CallTable& table, bool& all_drawn) {
  std::vector<report::RenderedChart> rendered;
  for (const report::NamedChart& chart : report::report_charts(report, table)) {
    report::RenderedChart picture{chart.id, chart.caption, "", ""};
    try {
      picture.svg = report::inline_svg(plot::render_svg(chart.chart), chart.id + "-");
    } catch (const plot::PlotError& error) {
      picture.note = error.what();
      all_drawn = false;
      std::cerr << "zelk: report: the " << chart.id << " picture: " << error.what() << '\n';
    }
    rendered.push_back(std::move(picture));
  }
  return rendered;
}

// Anything but a plain regular file (a device, a pipe, a link such as
// /dev/stdout) is written in place: renaming over it would replace the
// device or the link itself.
bool writes_in_place(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

// Written beside the target and renamed over it, so a failed write leaves
// no half page where the report should be.
void write_page(const std::string& path, const report::Report& report,
                const report::CallTable& table, const std::vector<report::RenderedChart>& charts) {
  if (path == "-") {
    report::write_report_page(std::cout, report, table, charts);
    check_written(std::cout, kStdoutName);
    return;
  }
  if (writes_in_place(path)) {
    std::ofstream out(path, std::ios::binary);
    if (!out) {
      throw OutputError(path + ": cannot be written");
    }
    report::write_report_page(out, report, table, charts);
    check_written(out, path);
    return;
  }
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw OutputError(partial + ": cannot be written");
    }
    report::write_report_page(out, report, table, charts);
    try {
      check_written(out, partial);
    } catch (const OutputError&) {
      std::remove(partial.c_str());
      throw;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    throw OutputError(path + ": cannot be written");
  }
}

} // namespace

ReportCommand::ReportCommand(CLI::App& app) {
  command_ = app.add_subcommand(
      "report", "write one HTML page of the results of bench and sweep runs, side by side");
  command_
      ->add_option("RESULTS", files_,
                   "--json outputs of bench, bench-merge, sweep --shard "
                   "or sweep-merge ('-': standard input)")
      ->required();
  command_->add_option("-o,--output", output_,
                       "FILE: the page to write (default report.html; '-': standard output)");
  command_->add_flag("--unverified", unverified_,
                     "show the figures of files that fail the merges' checks too, under a banner "
                     "that says so");
  command_->footer(kReportFooter);
}

std::optional<int> ReportCommand::run() const {
  if (!command_->parsed()) {
    return std::nullopt;
  }
  std::vector<report::ResultsFile> files;
  for (const std::string& file : files_) {
    files.push_back(report::ResultsFile{input_name(file), read_input(file)});
  }
  report::Report report = report::read_results(files, unverified_);
  files.clear(); // the text is read into the report; a large run's twice over is too much
  const report::CallTable table =
      report::call_table(report, unverified_ ? &report.unverified : nullptr);
  bool all_drawn = true;
  const std::vector<report::RenderedChart> charts = rendered_charts(report, table, all_drawn);
  write_page(output_, report, table, charts);
  if (!report.unverified.empty()) {
    std::cerr << "zelk: report: " << report.unverified.size()
              << " checks failed; the page shows the figures under a banner that says so\n";
  }
  return all_drawn ? 0 : 1;
}

} // namespace zelk::host
