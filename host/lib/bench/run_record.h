// What a bench ran, recorded in its summary so that its output can be
// checked and combined later: the track, the budget, the seed range and
// shard, the plug-in (path and SHA-256 of its file), the limits of each
// call, the worker count, the wall time, and whether the run was
// interrupted. Inside "summary":
//
//   "run": {"track", "fuel_budget", "first_seed", "seeds", "shard": [I, M],
//           "plugin", "plugin_sha256", "timeout_seconds", "memory_limit",
//           "sandbox", "jobs", "wall_seconds", "interrupted", "merged_files",
//           "format", "zelk_version"}
//
// with the "_text" twins of the three 64-bit numbers (json_format.h).
//
// "timeout_seconds" and "memory_limit" are null without the limit; a record
// without the three keys (a zelk that had no limits) reads as no limits and
// no sandbox.
//
// "merged_files" is 0 for a bench's own output and the number of files a
// bench-merge combined.
#pragma once

#include "seed_selection.h"

#include "host/lib/json_format.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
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
  std::optional<double> timeout_seconds;
  std::optional<uint64_t> memory_limit; // bytes
  bool sandbox = false;
  uint64_t jobs = 0;
  double wall_seconds = 0;
  bool interrupted = false;
  uint64_t merged_files = 0;
  uint64_t format = kJsonFormat; // as read: 1 for a record without "format"

  // The seeds of this record's shard (valid once read_run has checked it).
  SeedRange range() const { return SeedRange(first_seed, seeds, shard); }
};

nlohmann::ordered_json run_json(const RunRecord& run);

// Throws std::invalid_argument naming the key that is missing or wrong.
RunRecord read_run(const nlohmann::ordered_json& run);

} // namespace zelk::host::bench
