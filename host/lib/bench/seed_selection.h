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

// The seeds of one shard of a range, computed as they are needed: a run of
// 2^64 - 1 seeds costs no memory up front.
class SeedRange {
public:
  // Throws std::invalid_argument when first + count - 1 passes 2^64 - 1.
  SeedRange(uint64_t first, uint64_t count, const Shard& shard);

  // How many seeds of the range fall in the shard.
  uint64_t size() const { return size_; }
  // The index-th of them, index < size().
  uint64_t at(uint64_t index) const { return first_ + shard_.index + index * shard_.count; }
  // Whether `seed` is one of them, and which.
  std::optional<uint64_t> index_of(uint64_t seed) const;

private:
  uint64_t first_;
  uint64_t count_;
  Shard shard_;
  uint64_t size_;
};

// The challenge seed of decimal seed k: bytes 0-7 hold k little-endian, the
// rest are zero.
Seed decimal_seed(uint64_t seed);

} // namespace zelk::host::bench
