// `zelk bench-merge`: the shards of one run, each checked, combined into the
// whole run and printed as a bench prints it.
#pragma once

#include "merge_set.h"
#include "statistics.h"

#include <string>
#include <vector>

namespace zelk::host::bench {

struct MergeArguments {
  std::vector<std::string> files; // bench (or sweep) --json outputs; "-" is standard input
  bool json = false;
  bool allow_partial = false; // merge without the missing or interrupted shards
  std::string plot;           // with sweep-merge: an SVG file for the phase transition
};

// The files read, each checked, and merged: what both merge commands print.
// Throws InputError naming the file and line of a bad input.
MergedRun merge_inputs(const MergeArguments& arguments);

// The merged run's figures, overall and per instance.
struct MergedFigures {
  Summary overall;
  std::vector<Summary> instances;
};
MergedFigures merged_figures(const MergedRun& merged);

// Every call's line in the run's order, then the summary line: the output
// the whole run would have printed, timing aside.
void print_merged_json(const MergedRun& merged, const MergedFigures& figures);

// Returns 0. Throws InputError naming the file and line of a bad input.
int run_bench_merge(const MergeArguments& arguments);

} // namespace zelk::host::bench
