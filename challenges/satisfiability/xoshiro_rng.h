// XoshiroRng: the Xoshiro256++ generator that makes every draw of the
// instance generator. Bit-exact, because a generated challenge must be
// rebuilt from its seed anywhere. A plain value of four words.
#pragma once

#include <cstdint>

namespace zelk_challenges::satisfiability {

class XoshiroRng {
public:
  // The state is the four little-endian words of the bytes; all-zero bytes
  // would be a dead state, so they take the SplitMix64 expansion of 0.
  static XoshiroRng from_seed_bytes(const uint8_t (&bytes)[32]) {
    bool all_zero = true;
    for (uint8_t byte : bytes) {
      all_zero = all_zero && byte == 0;
    }
    if (all_zero) {
      return from_word(0);
    }
    XoshiroRng rng;
    for (int i = 0; i < 4; ++i) {
      rng.s_[i] = load_le64(bytes + 8 * i);
    }
    return rng;
  }

  // SplitMix64 expansion of one word into the four state words.
  static XoshiroRng from_word(uint64_t word) {
    XoshiroRng rng;
    for (int i = 0; i < 4; ++i) {
      word += 0x9e3779b97f4a7c15ULL;
      uint64_t z = word;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      rng.s_[i] = z ^ (z >> 31);
    }
    return rng;
  }

  uint64_t draw_u64() {
    const uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // The upper half of one output; the lower half is discarded.
  uint32_t draw_u32() { return static_cast<uint32_t>(draw_u64() >> 32); }

  // The state, for inspection; s0 to s3 are words 0 to 3.
  uint64_t state_word(int i) const { return s_[i]; }

  friend bool operator==(const XoshiroRng&, const XoshiroRng&) = default;

private:
  XoshiroRng() = default;

  static uint64_t rotl(uint64_t word, int bits) { return word << bits | word >> (64 - bits); }

  static uint64_t load_le64(const uint8_t* bytes) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
      word = word << 8 | bytes[i];
    }
    return word;
  }

  uint64_t s_[4];
};

} // namespace zelk_challenges::satisfiability
