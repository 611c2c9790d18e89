// `zelk bench` and `zelk bench-merge`: batch runs over many seeds, in
// parallel, summarised by the figures users compare (solve rate, fuel,
// memory, time); shards of one run merged back into one summary.
#pragma once

#include "arguments.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelk::host::bench {

struct BenchArguments {
  std::string track;    // the Track text form
  uint64_t seeds = 100; // how many decimal seeds, from first_seed on
  uint64_t first_seed = 0;
  size_t jobs = 0;     // worker processes; 0: one per available processor
  int64_t fuel = 0;    // each call's budget
  std::string plugin;  // empty: the product beside the executable
  std::string compare; // a second plug-in to run on the same seeds, or empty
  std::string shard;   // "I/M", or empty for every seed
  LimitArguments limits;
  std::string plot;   // an SVG file for the cactus plot, or empty
  std::string resume; // the --json output of an interrupted run of this plan, or empty
  bool json = false;
};

// Returns 0, or 1 when --compare found reports that differ, or 128 + the
// signal when SIGINT, SIGTERM, SIGHUP or SIGQUIT stopped the run (after its
// summary).
// Outcomes of single calls (crashes included) are figures, not failures.
// Throws UsageError for arguments that cannot be used, InputError for a
// --resume file that is not an earlier part of this run, OutputError when
// the output fails or its reader goes away, and plot::PlotError, once the
// figures are printed, when --plot cannot draw.
int run_bench(const BenchArguments& arguments);

struct MergeArguments {
  std::vector<std::string> files; // `zelk bench --json` outputs; "-" is standard input
  bool json = false;
  bool allow_partial = false; // merge without the missing or interrupted shards
};

// Returns 0. Throws InputError naming the file and line of a bad input.
int run_bench_merge(const MergeArguments& arguments);

} // namespace zelk::host::bench
