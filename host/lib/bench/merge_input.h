// Reading the output of `zelk bench --json` back: one JSON object per call
// and a last line {"summary": {...}}. Used by `zelk bench-merge` to put the
// shards of a run back together.
#pragma once

#include "seed_figures.h"

#include <string>
#include <string_view>
#include <vector>

namespace zelk::host::bench {

struct SavedCall {
  SeedFigures figures;
  std::string line;   // as written, without its newline
  std::string origin; // "file:line", for messages
};

struct SavedRuns {
  std::vector<SavedCall> calls; // in seed order
  double calls_per_second = 0;  // the runs' rates added, as if they ran side by side
};

// Adds one file's runs. Throws InputError naming `file` and the line for a
// line that is not a call or summary object, a seed already read (here or
// in an earlier file), a second summary, a line after the summary, the
// output of a --compare run, a missing summary, or a summary whose count of
// calls disagrees with the file's lines.
void read_saved_runs(std::string_view text, const std::string& file, SavedRuns& runs);

// Sorts the calls into seed order once every file is read.
void order_by_seed(SavedRuns& runs);

} // namespace zelk::host::bench
