// Reading the output of `zelk bench --json` back, and checking it: one JSON
// object per call, then a last line {"summary": {..., "run": {...}}}. Used
// by `zelk bench-merge` to put the shards of a run back together.
//
// What a file's own arithmetic can show is checked: every call belongs to
// the run's seed range and shard and ran on its budget; its figures agree
// with each other (fuel used and remaining add up to the budget, an outcome
// has the figures it must have); its assignment is verified again against
// the challenge regenerated from the track and seed, so a call edited into
// "solved" is caught; the summary is recomputed from the lines and must be
// the same; the calls per second must be the calls over the wall time, and
// the wall time no shorter than the calls' own times allow.
#pragma once

#include "run_record.h"
#include "seed_figures.h"

#include <string>
#include <string_view>
#include <vector>

namespace zelk::host::bench {

struct SavedCall {
  SeedFigures figures;
  std::string line;   // as written, without its newline
  std::string origin; // "file:line", for messages
  uint64_t line_number = 0;
};

struct SavedFile {
  std::string name;
  uint64_t summary_line = 0;
  RunRecord run;
  double calls_per_second = 0;
  std::vector<SavedCall> calls; // in file order
};

// Reads and checks one file. Throws InputError naming `name` and the line
// for a line that is not a call or summary object, a seed that appears
// twice, a line after the summary, the output of a --compare run, a missing
// summary or run record, and every check above that fails.
SavedFile read_saved_file(std::string_view text, const std::string& name);

} // namespace zelk::host::bench
