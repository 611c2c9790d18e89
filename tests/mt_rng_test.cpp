// MtRng must reproduce the reference streams bit for bit: a challenge's
// search is defined by them.
#include "support/fault.h"
#include "zelk-algorithms/satisfiability/mt_sat/mt_rng.h"
#include "zelk-algorithms/satisfiability/mt_sat/recover_rng_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zelk_algorithms::satisfiability::mt_sat::MtRng;
using zelk_algorithms::satisfiability::mt_sat::RecoverRngError;

// 5489 is the default seed of the standard 64-bit Mersenne Twister, so this value ties `from_key`
// to std::mt19937_64's own first output.
TEST(MtRng, ReferenceInitialisationFromKey5489) {
  MtRng rng = MtRng::from_key(5489);
  EXPECT_EQ(rng.draw_u64(), 14514284786278117030ULL);
}

TEST(MtRng, ZeroSeedWordOutputsAcrossTwoTwists) {
  MtRng rng = MtRng::from_seed_word(0);
  EXPECT_EQ(rng.draw_u64(), 0x78AC4C816AFF4DA9ULL);
  EXPECT_EQ(rng.draw_u64(), 0x71D7BB07B9A64F6FULL);
  EXPECT_EQ(rng.draw_u64(), 0x690803BE066CBE5EULL);
  // Three outputs are already drawn, so i = 3 to 311 discards 309 more and uses up the 312-word
  // block; the next draw needs fresh state.
  for (int i = 3; i < 312; ++i) {
    rng.draw_u64();
  }
  EXPECT_EQ(rng.draw_u64(), 0x82292536DF39EC7DULL) << "313th output, first after the second twist";
}

// The first PCG32 output becomes the low half of the key and the second the high half. Comparing
// 400 outputs runs past the 312-word block, so the state after another twist must agree too.
TEST(MtRng, SeedWordExpandsThroughPcg32) {
  // The two PCG32 outputs of state 0 are 0xF973F2EC and 0x45CDB581.
  MtRng expanded = MtRng::from_seed_word(0);
  MtRng direct = MtRng::from_key(0x45CDB581F973F2ECULL);
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(expanded.draw_u64(), direct.draw_u64()) << "output " << i;
  }
}

// A clear top bit gives true: the first three outputs start 0x78, 0x71 and 0x69, all below 0x80,
// and the first three coins are true.
TEST(MtRng, CoinsFollowTheTopBit) {
  MtRng rng = MtRng::from_seed_word(0);
  const std::vector<bool> expected = {true, true, true, true, true, false, false, false};
  std::vector<bool> coins;
  for (size_t i = 0; i < expected.size(); ++i) {
    coins.push_back(rng.draw_coin());
  }
  EXPECT_EQ(coins, expected);
}

// For 10 the zone is (10 << 60) - 1, or 0x9FFF.... The first output, 0x78AC..., times 10 has a low
// half starting 0xB6BA, above the zone, so it is dropped. The second, 0x71D7..., leaves 0x726D...
// and is kept; its high half is the first 4.
TEST(MtRng, DrawBelowRejectsAboveTheZoneAndConsumesEveryDraw) {
  MtRng rng = MtRng::from_seed_word(0);
  std::vector<uint64_t> values;
  for (int i = 0; i < 5; ++i) {
    values.push_back(rng.draw_below(10));
  }
  EXPECT_EQ(values, (std::vector<uint64_t>{4, 4, 0, 6, 8}));
  // Seven outputs were consumed: the eighth is the next one.
  MtRng reference = MtRng::from_seed_word(0);
  for (int i = 0; i < 7; ++i) {
    reference.draw_u64();
  }
  EXPECT_EQ(rng.draw_u64(), reference.draw_u64());
}

TEST(MtRng, DrawBelowBoundaryBounds) {
  for (const uint64_t bound :
       {uint64_t{1}, uint64_t{1} << 63, (uint64_t{1} << 63) + 5, UINT64_MAX}) {
    MtRng rng = MtRng::from_seed_word(42);
    MtRng raw = MtRng::from_seed_word(42);
    // The zone is (n << lz(n)) - 1: for n >= 2^63 that is n - 1.
    const uint64_t zone = (bound << __builtin_clzll(bound)) - 1;
    for (int i = 0; i < 50; ++i) {
      const uint64_t value = rng.draw_below(bound);
      ASSERT_LT(value, bound);
      uint64_t y = 0;
      unsigned __int128 product = 0;
      // Works out the expected value separately from raw outputs. `raw` must drop exactly the
      // outputs `rng` rejects, or the two streams slip apart and later rounds disagree. With bound
      // 1 the product is y itself, so any y of 2^63 or more is redrawn.
      do {
        y = raw.draw_u64();
        product = static_cast<unsigned __int128>(y) * bound;
      } while (static_cast<uint64_t>(product) > zone);
      ASSERT_EQ(value, static_cast<uint64_t>(product >> 64)) << "bound " << bound;
    }
  }
}

TEST(MtRng, EmptyRangeFaults) {
  MtRng rng = MtRng::from_seed_word(0);
  // Capture has to start before the draw, since the fault's text is looked for on stderr and not
  // in the exception. EXPECT_THROW carries on after a failure, so the capture is still ended
  // below.
  testing::internal::CaptureStderr();
  EXPECT_THROW(rng.draw_below(0), zelk::support::Fault);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot sample empty range"),
            std::string::npos);
}

TEST(RecoverRngError, TextForms) {
  char text[80];
  RecoverRngError{RecoverRngError::Kind::TooFew, 312}.format(text, sizeof text);
  EXPECT_STREQ(text, "Too few samples given to recover: expected 312");
  RecoverRngError{RecoverRngError::Kind::TooMany, 312}.format(text, sizeof text);
  EXPECT_STREQ(text, "Too many samples given to recover: expected 312");
}

} // namespace
