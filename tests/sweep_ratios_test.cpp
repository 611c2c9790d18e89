// The clause ratios of `zelk sweep --ratios FROM:TO:STEP`: which texts are
// ranges, and which ratios a range holds, up to the top of 32 bits.
#include "ratio_range.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zelk::host::sweep::parse_ratio_range;

TEST(SweepRatios, RangesHoldEveryStepUpToTheirEnd) {
  const struct {
    const char* text;
    std::vector<uint32_t> ratios;
  } cases[] = {
      {"4000:4600:200", {4000, 4200, 4400, 4600}},
      {"0:10:3", {0, 3, 6, 9}}, // a step that passes TO ends there
      {"4267:4267:1", {4267}},
      {"4294967290:4294967295:4", {4294967290u, 4294967294u}}, // no wrap past 2^32 - 1
      {"4294967295:4294967295:4294967295", {4294967295u}},
  };
  for (const auto& test : cases) {
    const auto range = parse_ratio_range(test.text);
    ASSERT_TRUE(range) << test.text;
    EXPECT_EQ(range->values(), test.ratios) << test.text;
    EXPECT_EQ(range->text(), test.text);
  }
}

TEST(SweepRatios, OtherTextsAreRefused) {
  for (const char* text :
       {"", "4000", "4000:4600", "4000:4600:", ":4600:200", "4000:4600:200:1", "4600:4000:200",
        "4000:4600:0", "-1:4600:200", "+4000:4600:200", " 4000:4600:200", "4000:4600:200 ",
        "4000:4294967296:1", "4.0:4.6:0.2"}) {
    EXPECT_FALSE(parse_ratio_range(text)) << '"' << text << '"';
  }
}

} // namespace
