// `zelk report`: one self-contained HTML page from the --json output of
// bench and sweep runs (tracks or file sets), one plug-in's or several side
// by side.
#pragma once

#include <string>
#include <vector>

namespace zelk::host {

struct ReportArguments {
  std::vector<std::string> files; // --json outputs; "-" is standard input
  std::string output = "report.html";
  bool unverified = false; // show files that fail the checks, under a banner
};

// Returns 0 when written; 1 when a picture could not be drawn (the page is
// written without it). Throws InputError for a results file that fails a
// check.
int run_report(const ReportArguments& arguments);

} // namespace zelk::host
