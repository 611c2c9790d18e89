// The files of one run, put back together: they must be shards of the same
// run (instances, budget, seeds, shard count, limits and plug-in file, by
// its SHA-256), no call may appear twice, and every shard must be there and
// complete, unless the caller allows a partial merge.
#pragma once

#include "merge_input.h"
#include "run_record.h"

#include <string>
#include <vector>

namespace zelk::host::bench {

struct MergedRun {
  RunRecord run;                // the whole range; interrupted when partial
  std::vector<SavedCall> calls; // in the run's order: by instance, then seed
  double calls_per_second = 0;  // the files' rates added, as if they ran side by side
};

// Throws InputError naming the file and line that does not fit.
MergedRun merge_files(std::vector<SavedFile> files, bool allow_partial);

// The first way in which run `a` differs from run `b` (instances, budget,
// seeds, shard count, limits, plug-in file), or "" when they are shards of
// one run.
std::string run_difference(const RunRecord& a, const RunRecord& b);

} // namespace zelk::host::bench
