#include "seeded_hasher.h"

namespace zelk_algorithms {
namespace {

// Words 5 to 8 of the fractional part of pi in hexadecimal: constants with
// no structure of their own to hide.
constexpr uint64_t kMixing[4] = {
    0x452821E638D01377ULL,
    0xBE5466CF34E90C6CULL,
    0xC0AC29B7C97C50DDULL,
    0x3F84D5B5B5470917ULL,
};

uint64_t load_be64(const uint8_t* bytes) {
  uint64_t word = 0;
  for (int i = 0; i < 8; ++i) {
    word = word << 8 | bytes[i];
  }
  return word;
}

} // namespace

HashKeys seeded_hasher(const uint8_t (&seed)[32]) {
  HashKeys keys;
  for (int i = 0; i < 4; ++i) {
    keys.keys[i] = load_be64(seed + 8 * i) ^ kMixing[i];
  }
  return keys;
}

} // namespace zelk_algorithms
