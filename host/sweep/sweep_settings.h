// What a sweep ran: the track's size, its clause ratios, the seeds and the
// plug-ins. It heads the tables and titles the picture. A sweep is a bench
// over the tracks of its ratios, so its output carries the bench's run
// record, from which a merge reads the sweep back.
#pragma once

#include "run_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::host::sweep {

struct SweepSettings {
  uint64_t variables = 0;
  std::vector<uint32_t> ratios; // in order, one track each
  uint64_t first_seed = 0;
  uint64_t seeds = 0;
  std::string shard;                // "I/M", or empty for every seed
  std::vector<std::string> plugins; // the plug-in's path, then the compared one's if any
  bool interrupted = false;
};

// The Track text form of one of the sweep's ratios.
std::string track_text(uint64_t variables, uint32_t ratio);

// "num_variables=40, clause_ratio_permille 3000..5600 step 200, seeds 0..59"
std::string settings_text(const SweepSettings& settings);

// The sweep whose run `run` records: its instances are tracks of one size.
// Nothing for any other run (files, or tracks of several sizes).
std::optional<SweepSettings> sweep_of(const bench::RunRecord& run);

} // namespace zelk::host::sweep
