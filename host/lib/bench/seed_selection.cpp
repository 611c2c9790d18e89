/*
 * Deals the seeds of a range out to shards by stride, so membership and position are plain
 * arithmetic and no list of seeds is stored.
 */
#include "seed_selection.h"

#include "host/lib/whole_number.h"

#include <stdexcept>

namespace zelk::host::bench {

std::optional<Shard> parse_shard(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<uint64_t> index = parse_whole_number<uint64_t>(text.substr(0, slash));
  const std::optional<uint64_t> count = parse_whole_number<uint64_t>(text.substr(slash + 1));
  if (!index || !count || *count == 0 || *index >= *count) {
    return std::nullopt;
  }
  return Shard{*index, *count};
}

// The shard's count must be at least 1, since it divides. For 10 seeds and shard 1/4 the size is
// (10 - 1 - 1) / 4 + 1 = 3: offsets 1, 5 and 9.
SeedRange::SeedRange(uint64_t first, uint64_t count, const Shard& shard)
    : first_(first), count_(count), shard_(shard),
      size_(count <= shard.index ? 0 : (count - shard.index - 1) / shard.count + 1) {
  // Compared by subtraction because first + count - 1 could itself wrap.
  if (count > 0 && first > UINT64_MAX - (count - 1)) {
    throw std::invalid_argument("the seeds would pass 2^64 - 1");
  }
}

std::optional<uint64_t> SeedRange::index_of(uint64_t seed) const {
  // The first test keeps the subtractions after it from wrapping.
  if (seed < first_ || seed - first_ >= count_ || (seed - first_) % shard_.count != shard_.index) {
    return std::nullopt;
  }
  return (seed - first_) / shard_.count;
}

Seed decimal_seed(uint64_t seed) {
  Seed bytes{};
  for (size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(seed >> (8 * i));
  }
  return bytes;
}

} // namespace zelk::host::bench
