// MtRng: the solver's only random stream, a 64-bit Mersenne Twister
// (MT19937-64) keyed from a seed word through two PCG32 (XSH RR) steps.
// Every output, and how many outputs each draw consumes, is fixed: a
// challenge's search must repeat bit for bit anywhere.
#pragma once

#include "support/fault.h"

#include <cstdint>

namespace zelk_algorithms::satisfiability::mt_sat {

class MtRng {
public:
  static constexpr uint64_t kStateWords = 312;

  // Keys the stream from `seed_word` (bytes 0-7 of a challenge seed, LE).
  static MtRng from_seed_word(uint64_t seed_word) {
    uint64_t state = seed_word;
    const uint64_t low = pcg32_step(state);
    const uint64_t high = pcg32_step(state);
    return from_key(low | high << 32);
  }

  // The published MT19937-64 initialisation.
  static MtRng from_key(uint64_t key) {
    MtRng rng;
    rng.mt_[0] = key;
    for (uint64_t i = 1; i < kStateWords; ++i) {
      rng.mt_[i] = kMultiplier * (rng.mt_[i - 1] ^ (rng.mt_[i - 1] >> 62)) + i;
    }
    rng.index_ = kStateWords;
    return rng;
  }

  [[gnu::always_inline]] uint64_t draw_u64() {
    if (index_ >= kStateWords) [[unlikely]] {
      twist();
    }
    uint64_t y = mt_[index_++];
    y ^= (y >> 29) & 0x5555555555555555ULL;
    y ^= (y << 17) & 0x71D67FFFEDA60000ULL;
    y ^= (y << 37) & 0xFFF7EEE000000000ULL;
    y ^= y >> 43;
    return y;
  }

  // True exactly when the next output's top bit is clear.
  [[gnu::always_inline]] bool draw_coin() { return draw_u64() < (1ULL << 63); }

  // Uniform in [0, n): widening multiply, rejecting low halves above a zone
  // that is deliberately not the largest unbiased one.
  [[gnu::always_inline]] uint64_t draw_below(uint64_t n) {
    if (n == 0) [[unlikely]] {
      zelk::support::raise_fault(zelk::support::Place::here(), "cannot sample empty range");
    }
    const uint64_t zone = (n << __builtin_clzll(n)) - 1;
    for (;;) {
      const unsigned __int128 product = static_cast<unsigned __int128>(draw_u64()) * n;
      if (static_cast<uint64_t>(product) <= zone) {
        return static_cast<uint64_t>(product >> 64);
      }
    }
  }

private:
  static constexpr uint64_t kMultiplier = 6364136223846793005ULL;
  static constexpr uint64_t kPcgIncrement = 11634580027462260723ULL;
  static constexpr uint64_t kShift = 156;
  static constexpr uint64_t kMatrix = 0xB5026F5AA96619E9ULL;
  static constexpr uint64_t kUpperMask = 0xFFFFFFFF80000000ULL;
  static constexpr uint64_t kLowerMask = 0x000000007FFFFFFFULL;

  MtRng() = default;

  // One PCG32 step: advance, then form the XSH RR output.
  static uint64_t pcg32_step(uint64_t& state) {
    state = state * kMultiplier + kPcgIncrement;
    const uint32_t xorshifted = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
    const uint32_t rotation = static_cast<uint32_t>(state >> 59);
    return (xorshifted >> rotation) | (xorshifted << ((32 - rotation) & 31));
  }

  static uint64_t mix(uint64_t upper, uint64_t lower) {
    const uint64_t x = (upper & kUpperMask) | (lower & kLowerMask);
    return (x >> 1) ^ ((x & 1) ? kMatrix : 0);
  }

  // In place and in increasing order: words from kShift on combine with the
  // already replaced words 0 to kShift - 1, and the last uses the new word 0.
  __attribute__((noinline)) void twist() {
    uint64_t i = 0;
    for (; i < kStateWords - kShift; ++i) {
      mt_[i] = mt_[i + kShift] ^ mix(mt_[i], mt_[i + 1]);
    }
    for (; i < kStateWords - 1; ++i) {
      mt_[i] = mt_[i + kShift - kStateWords] ^ mix(mt_[i], mt_[i + 1]);
    }
    mt_[i] = mt_[kShift - 1] ^ mix(mt_[i], mt_[0]);
    index_ = 0;
  }

  uint64_t mt_[kStateWords];
  uint64_t index_ = kStateWords;
};

} // namespace zelk_algorithms::satisfiability::mt_sat
