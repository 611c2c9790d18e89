// `zelk sweep` and `zelk sweep-merge`: the bench of one track size over a
// range of clause ratios, on one pool of workers, with one row of figures
// (and, with --plot, one marker) per ratio; shards of a sweep merged back.
#pragma once

#include "arguments.h"

#include "call.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelk::host::sweep {

struct SweepArguments {
  uint64_t variables = 0;
  std::string ratios; // FROM:TO:STEP in permille
  uint64_t seeds = 0; // per ratio
  uint64_t first_seed = 0;
  size_t jobs = 0; // 0: one per available processor
  int64_t fuel = kDefaultFuel;
  std::string plugin;  // empty: the product beside the executable
  std::string compare; // a second plug-in, or empty
  std::string shard;   // "I/M", or empty
  std::string plot;    // an SVG file, or empty
  LimitArguments limits;
  bool json = false;
};

// Returns 0, or 1 when --compare found reports that differ. Throws
// UsageError for arguments that cannot be used, and plot::PlotError, once
// the figures are printed, when --plot cannot draw.
int run_sweep(const SweepArguments& arguments);

struct SweepMergeArguments {
  std::vector<std::string> files; // `zelk sweep --shard I/M --json` outputs; "-": standard input
  std::string plot;
  bool json = false;
};

// Returns 0. Throws InputError naming the file and line of a bad input.
int run_sweep_merge(const SweepMergeArguments& arguments);

} // namespace zelk::host::sweep
