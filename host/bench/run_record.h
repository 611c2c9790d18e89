// What a bench ran, recorded in its summary so that its output can be
// checked and combined later: the instances (tracks or files), the budget,
// the seeds and shard, the plug-in (path and SHA-256 of its file), the
// limits of each call, the worker count, the wall time, and whether the run
// was interrupted. One record for every kind of run (a track, a sweep's
// tracks, a set of files). Inside "summary":
//
//   "run": {"instances": [{"track"} | {"file", "sha256"}, ...], "fuel_budget",
//           "first_seed", "seeds", "shard": [I, M], "plugin", "plugin_sha256",
//           "timeout_seconds", "memory_limit", "sandbox", "machine", "jobs",
//           "wall_seconds", "interrupted", "merged_files", "format",
//           "zelk_version"}
//
// with the "_text" twins of the three 64-bit numbers (json_format.h). A
// record of format 1 or 2 (a zelk before file sets) names its one track as
// "track" instead of "instances"; it is read as that one instance.
//
// "seeds" is the count per instance; "timeout_seconds" and "memory_limit"
// are null without the limit; "merged_files" is 0 for a bench's own output
// and the number of files a bench-merge combined.
#pragma once

#include "call_line.h"
#include "seed_selection.h"

#include "json_format.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::host::bench {

struct RunRecord {
  std::vector<InstanceKey> instances;
  int64_t fuel_budget = 0;
  uint64_t first_seed = 0;
  uint64_t seeds = 0; // per instance, before sharding
  Shard shard;
  std::string plugin;
  std::string plugin_sha256;
  std::optional<double> timeout_seconds;
  std::optional<uint64_t> memory_limit; // bytes
  bool sandbox = false;
  std::string machine; // machine_description(); "" in the output of a zelk without it
  uint64_t jobs = 0;
  double wall_seconds = 0;
  bool interrupted = false;
  uint64_t merged_files = 0;
  uint64_t format = kJsonFormat; // as read
  std::string zelk_version;      // as read; empty: this zelk's

  // The calls of this record's shard (valid once read_run has checked it).
  CallRange range() const { return CallRange(instances.size(), first_seed, seeds, shard); }
};

// The record as a zelk of its format wrote it (its own version kept).
nlohmann::ordered_json run_json(const RunRecord& run);

// Throws std::invalid_argument naming the key that is missing or wrong, or
// the format, when it is newer than this zelk reads.
RunRecord read_run(const nlohmann::ordered_json& run);

} // namespace zelk::host::bench
