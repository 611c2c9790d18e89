// xoshiro256** keyed from the challenge's 32-byte seed, so one challenge
// always gives the same search.
#pragma once

#include <cstdint>
#include <cstring>

namespace probsat {

class Random {
public:
  explicit Random(const uint8_t (&seed)[32]) {
    // SplitMix64 over each seed word: no state is all zero, and seeds that
    // differ in one bit start far apart.
    for (int i = 0; i < 4; ++i) {
      uint64_t word = 0;
      std::memcpy(&word, seed + 8 * i, sizeof word);
      state_[i] = split_mix(word + 0x9E3779B97F4A7C15ULL * static_cast<uint64_t>(i + 1));
    }
  }

  uint64_t next() {
    const uint64_t result = rotate(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotate(state_[3], 45);
    return result;
  }

  // Uniform in [0, bound), bound > 0 (Lemire's multiply and reject).
  uint64_t below(uint64_t bound) {
    __uint128_t product = static_cast<__uint128_t>(next()) * bound;
    if (static_cast<uint64_t>(product) < bound) {
      const uint64_t threshold = (0 - bound) % bound;
      while (static_cast<uint64_t>(product) < threshold) {
        product = static_cast<__uint128_t>(next()) * bound;
      }
    }
    return static_cast<uint64_t>(product >> 64);
  }

  // Uniform in [0, 1), 53 bits.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  bool coin() { return (next() >> 63) != 0; }

private:
  static uint64_t rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  static uint64_t split_mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
  }

  uint64_t state_[4];
};

} // namespace probsat
