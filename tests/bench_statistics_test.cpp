// The bench summary's arithmetic: nearest-rank quantiles, and which calls
// count towards which figure.
#include "statistics.h"
#include "summary_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zelk::host::Outcome;
using zelk::host::bench::SeedFigures;
using zelk::host::bench::Spread;
using zelk::host::bench::spread_of;
using zelk::host::bench::summarize_calls;

std::vector<double> one_to(int n) {
  std::vector<double> values;
  for (int i = n; i >= 1; --i) { // unsorted on purpose
    values.push_back(i);
  }
  return values;
}

TEST(BenchStatistics, QuantilesAreNearestRank) {
  struct Case {
    std::vector<double> values;
    double mean, median, p95, max;
  };
  const std::vector<Case> cases = {
      {{7}, 7, 7, 7, 7},
      {{4, 1, 3, 2}, 2.5, 2, 4, 4}, // the median is a value a call produced
      {one_to(20), 10.5, 10, 19, 20},
      {one_to(21), 11, 11, 20, 21},
      {one_to(100), 50.5, 50, 95, 100},
  };
  for (const Case& test : cases) {
    const Spread spread = spread_of(test.values);
    EXPECT_DOUBLE_EQ(*spread.mean, test.mean) << test.values.size() << " values";
    EXPECT_EQ(*spread.median, test.median) << test.values.size() << " values";
    EXPECT_EQ(*spread.p95, test.p95) << test.values.size() << " values";
    EXPECT_EQ(*spread.max, test.max) << test.values.size() << " values";
  }
  const Spread none = spread_of({});
  EXPECT_FALSE(none.mean || none.median || none.p95 || none.max);
}

TEST(BenchStatistics, FiguresCountOnlyTheCallsThatHaveThem) {
  const std::vector<SeedFigures> calls = {
      {0, Outcome::kSolved, 100, 40, 0.5, 0.25, 4096},
      {1, Outcome::kUnsolved, 300, 60, 1.5, 1.0, 8192},
      {2, Outcome::kOutOfFuel, 1000, std::nullopt, 2.0, 2.0, 12288},
      {3, Outcome::kCrashed, std::nullopt, std::nullopt, 0.1, std::nullopt, std::nullopt},
  };
  const auto summary = summarize_calls(calls, 12.5);
  EXPECT_EQ(summary.calls, 4u);
  EXPECT_EQ(summary.count(Outcome::kSolved), 1u);
  EXPECT_EQ(summary.count(Outcome::kOutOfFuel), 1u);
  EXPECT_EQ(summary.count(Outcome::kCrashed), 1u);
  EXPECT_EQ(summary.count(Outcome::kError), 0u);
  EXPECT_DOUBLE_EQ(summary.solve_rate, 0.25);
  EXPECT_DOUBLE_EQ(*summary.fuel_used.mean, 1400.0 / 3); // the crash has no fuel figure
  EXPECT_EQ(*summary.fuel_used.max, 1000);
  EXPECT_EQ(*summary.peak_memory.median, 40);
  EXPECT_EQ(*summary.peak_memory.max, 60);
  EXPECT_EQ(*summary.seconds_per_call.median, 0.5); // every call has a time
  EXPECT_EQ(*summary.seconds_per_call.p95, 2.0);
  EXPECT_EQ(*summary.cpu_seconds.median, 1.0); // a merged old line has no resources
  EXPECT_EQ(*summary.cpu_seconds.max, 2.0);
  EXPECT_EQ(*summary.max_rss.median, 8192);
  EXPECT_DOUBLE_EQ(summary.calls_per_second, 12.5);
  EXPECT_FALSE(summary.par2) << "no time limit, no PAR-2";
  EXPECT_EQ(*summary.fuel_total, 1400);

  // PAR-2: a solved call's seconds, twice the limit for every other call.
  EXPECT_DOUBLE_EQ(*summarize_calls(calls, 0, 10.0).par2, (0.5 + 20 + 20 + 20) / 4);
}

// The fuel total stays exact past 2^64, where its number cannot: the text
// twin keeps every digit.
TEST(BenchStatistics, TheFuelTotalKeepsEveryDigit) {
  constexpr int64_t kMost = INT64_MAX;
  const std::vector<SeedFigures> calls(
      3, SeedFigures{0, Outcome::kOutOfFuel, kMost, {}, 1.0, 1.0, 4096});
  const auto summary = summarize_calls(calls, 0);
  const nlohmann::ordered_json json = zelk::host::bench::summary_json(summary, {}, {});
  EXPECT_EQ(json["fuel_used"]["total_text"], "27670116110564327421");
  EXPECT_DOUBLE_EQ(json["fuel_used"]["total"].get<double>(), 2.7670116110564327421e19);
  EXPECT_EQ(json["fuel_used"]["max_text"], "9223372036854775807");
  EXPECT_EQ(zelk::host::bench::summary_json(summarize_calls({calls[0], calls[1]}, 0), {},
                                            {})["fuel_used"]["total_text"],
            "18446744073709551614")
      << "still a 64-bit number";
}

} // namespace
