// Which seeds a bench runs: the decimal seeds first .. first + count - 1,
// or, for one shard I of M, those whose index in that range is I mod M. The
// M shards of a range are disjoint and together cover it, so machines can
// split a run and `zelk bench-merge` can put it back together.
#pragma once

#include "host/lib/challenge_data.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zelk::host::bench {

struct Shard {
  uint64_t index = 0; // I, below count
  uint64_t count = 1; // M, at least 1
};

// "I/M" with 0 <= I < M; nothing for any other text.
std::optional<Shard> parse_shard(std::string_view text);

// Throws std::invalid_argument when first + count - 1 passes 2^64 - 1.
std::vector<uint64_t> select_seeds(uint64_t first, uint64_t count, const Shard& shard);

// The challenge seed of decimal seed k: bytes 0-7 hold k little-endian, the
// rest are zero.
Seed decimal_seed(uint64_t seed);

} // namespace zelk::host::bench
