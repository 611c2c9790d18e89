// What a bench ran, recorded in its summary so that its output can be
// checked and combined later: the track, the budget, the seed range and
// shard, the plug-in (path and SHA-256 of its file), the worker count, the
// wall time, and whether the run was interrupted. Inside "summary":
//
//   "run": {"track", "fuel_budget", "first_seed", "seeds", "shard": [I, M],
//           "plugin", "plugin_sha256", "jobs", "wall_seconds",
//           "interrupted", "merged_files"}
//
// "merged_files" is 0 for a bench's own output and the number of files a
// bench-merge combined.
#pragma once

#include "seed_selection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace zelk::host::bench {

struct RunRecord {
  std::string track; // the canonical Track text
  int64_t fuel_budget = 0;
  uint64_t first_seed = 0;
  uint64_t seeds = 0; // the whole range, before sharding
  Shard shard;
  std::string plugin;
  std::string plugin_sha256;
  uint64_t jobs = 0;
  double wall_seconds = 0;
  bool interrupted = false;
  uint64_t merged_files = 0;

  // The seeds of this record's shard (valid once read_run has checked it).
  SeedRange range() const { return SeedRange(first_seed, seeds, shard); }
};

nlohmann::ordered_json run_json(const RunRecord& run);

// Throws std::invalid_argument naming the key that is missing or wrong.
RunRecord read_run(const nlohmann::ordered_json& run);

} // namespace zelk::host::bench
