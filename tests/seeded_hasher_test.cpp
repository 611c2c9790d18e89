// seeded_hasher: each key is eight seed bytes read big-endian, XOR its
// mixing constant.
#include "zelk-algorithms/seeded_hasher.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using zelk_algorithms::HashKeys;
using zelk_algorithms::seeded_hasher;

// Checks the four 64-bit keys that seeded_hasher makes from a 32-byte seed. The parameterised
// cases set at most one byte, which shows where it lands; the last test fills all 32 bytes.
constexpr uint64_t P0 = 0x452821E638D01377;
constexpr uint64_t P1 = 0xBE5466CF34E90C6C;
constexpr uint64_t P2 = 0xC0AC29B7C97C50DD;
constexpr uint64_t P3 = 0x3F84D5B5B5470917;

struct HasherCase {
  const char* name;
  int set_byte; // -1: none
  uint8_t value;
  HashKeys keys;
};

class SeededHasher : public testing::TestWithParam<HasherCase> {};

TEST_P(SeededHasher, KeysOfASeed) {
  const HasherCase& c = GetParam();
  uint8_t seed[32] = {};
  if (c.set_byte >= 0) {
    seed[c.set_byte] = c.value;
  }
  EXPECT_EQ(seeded_hasher(seed), c.keys);
}

// Byte 8 opens the second eight, so its 0x80 becomes the top bit of the second key. Byte 22 is the
// last but one of the third eight, so 0xab moves up by 8 bits to 0xab00.
INSTANTIATE_TEST_SUITE_P(
    Seeds, SeededHasher,
    testing::Values(HasherCase{"AllZero", -1, 0, {{P0, P1, P2, P3}}},
                    // The last byte of each eight is the least significant.
                    HasherCase{"Byte7", 7, 1, {{P0 ^ 1, P1, P2, P3}}},
                    HasherCase{"Byte8", 8, 0x80, {{P0, P1 ^ 0x8000000000000000, P2, P3}}},
                    HasherCase{"Byte22", 22, 0xab, {{P0, P1, P2 ^ 0xab00, P3}}},
                    HasherCase{"Byte31", 31, 0xff, {{P0, P1, P2, P3 ^ 0xff}}}),
    [](const testing::TestParamInfo<HasherCase>& info) { return info.param.name; });

// Every byte has its own value, so a swap within or between the eights changes a key.
TEST(SeededHasherOrder, CountingSeedReadsEachEightBytesBigEndian) {
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) {
    seed[i] = static_cast<uint8_t>(i);
  }
  const HashKeys expected{{0x0001020304050607 ^ P0, 0x08090a0b0c0d0e0f ^ P1,
                           0x1011121314151617 ^ P2, 0x18191a1b1c1d1e1f ^ P3}};
  EXPECT_EQ(seeded_hasher(seed), expected);
}

} // namespace
