// Which calls a bench makes: every instance (a track or a file) with each
// of the decimal seeds first .. first + count - 1, the calls numbered
// instance * count + seed index; for one shard I of M, only the calls whose
// number is I mod M. The M shards of a plan are disjoint and together cover
// it, so machines can split a run and `zelk bench-merge` can put it back
// together.
#pragma once

#include "challenge_data.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelk::host::bench {

struct Shard {
  uint64_t index = 0; // I, below count
  uint64_t count = 1; // M, at least 1
};

// "I/M" with 0 <= I < M; nothing for any other text.
std::optional<Shard> parse_shard(std::string_view text);

// Where a call sits in a plan.
struct CallPlace {
  uint64_t instance = 0; // index into the plan's instances
  uint64_t seed = 0;     // the decimal seed
  bool operator==(const CallPlace&) const = default;
};

// The calls of one shard of a plan, computed as they are needed: a run of
// 2^64 - 1 seeds costs no memory up front.
class CallRange {
public:
  // Throws std::invalid_argument when first + count - 1 passes 2^64 - 1 or
  // the plan has more than 2^64 - 1 calls.
  CallRange(uint64_t instances, uint64_t first_seed, uint64_t seeds, const Shard& shard);

  // How many calls of the plan fall in the shard.
  uint64_t size() const { return size_; }
  // The index-th of them, index < size().
  CallPlace at(uint64_t index) const;
  // Whether the call at `place` is one of them, and which.
  std::optional<uint64_t> index_of(const CallPlace& place) const;

  uint64_t instances() const { return instances_; }
  uint64_t first_seed() const { return first_; }
  uint64_t seeds() const { return seeds_; }
  const Shard& shard() const { return shard_; }

private:
  uint64_t instances_;
  uint64_t first_;
  uint64_t seeds_;
  Shard shard_;
  uint64_t size_;
};

// The challenge seed of decimal seed k: bytes 0-7 hold k little-endian, the
// rest are zero.
Seed decimal_seed(uint64_t seed);

} // namespace zelk::host::bench
