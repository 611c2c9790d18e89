/*
 * Does the arithmetic that numbers the calls of a plan and deals them out to shards. The
 * constructor rules out overflow once, so at and index_of, which undo each other, can multiply and
 * add unchecked.
 */
#include "seed_selection.h"

#include "whole_number.h"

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

CallRange::CallRange(uint64_t instances, uint64_t first_seed, uint64_t seeds, const Shard& shard)
    : instances_(instances), first_(first_seed), seeds_(seeds), shard_(shard), size_(0) {
  // Tests first + seeds - 1 without computing it, as the sum itself could wrap.
  if (seeds > 0 && first_seed > UINT64_MAX - (seeds - 1)) {
    throw std::invalid_argument("the seeds would pass 2^64 - 1");
  }
  if (seeds > 0 && instances > UINT64_MAX / seeds) {
    throw std::invalid_argument("more than 2^64 - 1 calls");
  }
  const uint64_t total = instances * seeds;
  // Counts the numbers index, index + count, ... below the total. For 10 calls and shard 1/4 that
  // is (10 - 1 - 1) / 4 + 1 = 3: calls 1, 5 and 9.
  size_ = total <= shard.index ? 0 : (total - shard.index - 1) / shard.count + 1;
}

CallPlace CallRange::at(uint64_t index) const {
  // With no seeds the size is 0, so no valid index reaches the division by seeds_ below.
  const uint64_t number = shard_.index + index * shard_.count;
  return CallPlace{number / seeds_, first_ + number % seeds_};
}

std::optional<uint64_t> CallRange::index_of(const CallPlace& place) const {
  // The seed is compared with first_ before the subtraction, which would wrap for a smaller one.
  if (place.instance >= instances_ || place.seed < first_ || place.seed - first_ >= seeds_) {
    return std::nullopt;
  }
  const uint64_t number = place.instance * seeds_ + (place.seed - first_);
  if (number % shard_.count != shard_.index) {
    return std::nullopt;
  }
  return number / shard_.count;
}

Seed decimal_seed(uint64_t seed) {
  Seed bytes{};
  for (size_t i = 0; i < 8; ++i) {
    // Seed 258 gives bytes 2, 1, then zeros.
    bytes[i] = static_cast<uint8_t>(seed >> (8 * i));
  }
  return bytes;
}

} // namespace zelk::host::bench
