// What a report shows, read from results files and independent of their
// layout: the runs (one per plug-in run, shards put together) with their
// records and calls. The readers fill it; the page is drawn from it alone.
#pragma once

#include "seed_figures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::host::report {

// One call, named by what was solved: a generated track's text or a file's
// path with its SHA-256, and the seed.
struct ReportCall {
  std::string instance;
  std::string instance_sha256;   // empty for a generated track
  std::optional<uint32_t> ratio; // a sweep's clause ratio, for its picture
  bench::SeedFigures figures;
  std::string message; // the error or how the process ended; may be empty
};

// A run's record as the results give it; absent parts were not recorded.
struct ReportRun {
  std::vector<std::string> files; // the results files it was read from
  std::string kind;               // "bench", "sweep", "file set"
  std::string plugin;
  std::string plugin_sha256;
  std::string plan; // what ran: the track, the sweep's tracks or the files, and the seeds
  int64_t fuel_budget = 0;
  std::optional<double> timeout_seconds;
  std::optional<uint64_t> memory_limit;
  std::optional<bool> sandbox;
  std::string zelk_version;
  std::string machine;
  uint64_t jobs = 0;
  double wall_seconds = 0;
  bool interrupted = false;
  uint64_t merged_files = 0;
  std::optional<uint64_t> sweep_variables; // a sweep's track size, for its picture
  std::vector<ReportCall> calls;
};

struct Report {
  std::vector<ReportRun> runs;
  // Why figures are shown that did not verify; empty for a verified report.
  std::vector<std::string> unverified;
};

} // namespace zelk::host::report
