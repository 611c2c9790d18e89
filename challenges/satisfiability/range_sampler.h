// The generator's two draws on a XoshiroRng: a uniform int32_t from a
// half-open range (RangeSampler) and a polarity (draw_sign). Both are fixed
// to the bit, including how many outputs each consumes.
#pragma once

#include "support/fault.h"
#include "xoshiro_rng.h"

#include <cstdint>

namespace zelk_challenges::satisfiability {

// Uniform values from low to high - 1: a 32-bit output times the span, whose
// high half is the value once the low half falls inside the acceptance zone.
// The one division happens here, when the sampler is built.
class RangeSampler {
public:
  // An empty range (low >= high) faults at `place`, before any draw.
  RangeSampler(int32_t low, int32_t high, zelk::support::Place place = zelk::support::Place::here())
      : low_(low), span_(static_cast<uint32_t>(high) - static_cast<uint32_t>(low)) {
    if (low >= high) [[unlikely]] {
      zelk::support::raise_fault_formatted(
          place, "cannot sample empty range: low %d is not below high %d", low, high);
    }
    const uint32_t reject = (0U - span_) % span_; // 2^32 mod span
    zone_ = UINT32_MAX - reject;
  }

  // One output per attempt; an attempt whose low half is above the zone is
  // retried with the next output.
  int32_t draw(XoshiroRng& rng) const {
    for (;;) {
      const uint64_t product = uint64_t{rng.draw_u32()} * span_;
      if (static_cast<uint32_t>(product) <= zone_) {
        return static_cast<int32_t>(static_cast<uint32_t>(low_) +
                                    static_cast<uint32_t>(product >> 32));
      }
    }
  }

  int32_t low() const { return low_; }
  uint32_t span() const { return span_; }
  uint32_t zone() const { return zone_; }

private:
  int32_t low_;
  uint32_t span_;
  uint32_t zone_;
};

// +1 when the top bit of one output is set, -1 when it is clear.
inline int32_t draw_sign(XoshiroRng& rng) {
  return (rng.draw_u64() >> 63) != 0 ? 1 : -1;
}

} // namespace zelk_challenges::satisfiability
