// `zelk report`: one self-contained HTML page from the --json output of
// bench and sweep runs (tracks or file sets), one plug-in's or several side
// by side.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zelk::host {

class ReportCommand {
public:
  explicit ReportCommand(CLI::App& app);
  ReportCommand(const ReportCommand&) = delete;
  ReportCommand& operator=(const ReportCommand&) = delete;

  // After parsing: the exit status, or nothing when another command was given.
  // 0 when written; 1 when a picture could not be drawn (the page is written
  // without it). Throws InputError for a results file that fails a check.
  std::optional<int> run() const;

private:
  CLI::App* command_ = nullptr;
  std::vector<std::string> files_;
  std::string output_ = "report.html";
  bool unverified_ = false;
};

} // namespace zelk::host
