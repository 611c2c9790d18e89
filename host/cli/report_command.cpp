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

int run_report(const ReportArguments& arguments) {
  std::vector<report::ResultsFile> files;
  for (const std::string& file : arguments.files) {
    files.push_back(report::ResultsFile{input_name(file), read_input(file)});
  }
  report::Report report = report::read_results(files, arguments.unverified);
  files.clear(); // the text is read into the report; a large run's twice over is too much
  const report::CallTable table =
      report::call_table(report, arguments.unverified ? &report.unverified : nullptr);
  bool all_drawn = true;
  const std::vector<report::RenderedChart> charts = rendered_charts(report, table, all_drawn);
  write_page(arguments.output, report, table, charts);
  if (!report.unverified.empty()) {
    std::cerr << "zelk: report: " << report.unverified.size()
              << " checks failed; the page shows the figures under a banner that says so\n";
  }
  return all_drawn ? 0 : 1;
}

} // namespace zelk::host
