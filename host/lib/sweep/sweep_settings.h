// What a sweep ran: the track's size, its clause ratios, the seeds, the
// budget and the plug-ins. It heads the tables, titles the picture, and is
// recorded in the summary line so that `zelk sweep-merge` can tell whether
// shards belong to one sweep.
#pragma once

#include "ratio_range.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::host::sweep {

struct SweepSettings {
  uint64_t variables = 0;
  RatioRange ratios;
  uint64_t first_seed = 0;
  uint64_t seeds = 0;
  std::string shard; // "I/M", or empty for every seed
  int64_t fuel = 0;
  std::vector<std::string> plugins; // the plug-in's path, then the compared one's if any
  // How it ran, as a bench records it: the first plug-in's file, and
  // whether a signal or a closed output stopped it before every call ended.
  std::string plugin_sha256;
  std::string machine; // machine_description()
  uint64_t jobs = 0;
  double wall_seconds = 0;
  bool interrupted = false;
};

// The Track text form of one of the sweep's ratios.
std::string track_text(uint64_t variables, uint32_t ratio);

// "num_variables=40, clause_ratio_permille 3000..5600 step 200, seeds 0..59"
std::string settings_text(const SweepSettings& settings);

// The settings' keys of the summary line: "num_variables", "clause_ratio_permille"
// {"from", "to", "step"}, "seeds" {"first", "count"}, "shard" (null for every
// seed), "fuel_budget", "plugin" (the first plug-in's path) and "run"
// {"plugin_sha256", "machine", "jobs", "wall_seconds", "interrupted"}.
void add_settings_json(nlohmann::ordered_json& summary, const SweepSettings& settings);

// Reads them back (one plug-in); throws std::invalid_argument naming a key
// that is missing or of the wrong kind.
SweepSettings read_settings(const nlohmann::ordered_json& summary);

} // namespace zelk::host::sweep
