// Reading back what `zelk sweep --shard I/M --json` prints: each call's
// line (the bench's call line with "clause_ratio_permille" in front), the
// ratio rows, and the summary line last. `zelk sweep-merge` puts the shards
// of one sweep back together from them.
#pragma once

#include "sweep_rows.h"
#include "sweep_settings.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace zelk::host::sweep {

class SweepShards {
public:
  // Adds one file. Throws InputError naming `file` and the line for a line
  // that is not a call, ratio row or summary of a sweep, the output of a
  // --compare sweep, a call seen before (here or in an earlier file), a
  // line after the summary, a missing summary, a summary whose count of
  // calls disagrees with the file's call lines, an interrupted sweep, or
  // one of a different sweep (track size, ratios, seeds, budget, plug-in
  // file) than the first file's.
  void read(std::string_view text, const std::string& file);

  // Once every file is read: the whole sweep's calls, in ratio and seed
  // order. Throws InputError when a call of the sweep is in none of the
  // files (a shard's file was not given).
  SweepCalls calls() const;

  // The first file's sweep, as a whole (no shard), with the most workers
  // and the longest wall time of any shard.
  const SweepSettings& settings() const { return settings_; }
  // The shards' rates added, as for shards that ran side by side.
  double calls_per_second() const { return calls_per_second_; }

private:
  friend class ShardFile;

  bool have_settings_ = false;
  SweepSettings settings_;
  std::string settings_origin_; // the file the settings came from
  double calls_per_second_ = 0;
  // (ratio, seed): the call's figures and where it was read.
  std::map<std::pair<uint32_t, uint64_t>, std::pair<bench::SeedFigures, std::string>> calls_;
};

} // namespace zelk::host::sweep
