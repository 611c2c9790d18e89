// The report's arithmetic, without a bench: calls matched across plug-ins,
// columns named, PAR-2, the thinned cactus line and the pictures' ids.
#include "cactus_chart.h"
#include "call_table.h"
#include "column_summary.h"
#include "report_charts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace zelk::host;
using report::ReportCall;
using report::ReportRun;

// Builds report inputs by hand and checks what the report code derives from them, with no plug-in
// called. call and run fill in small records, which the tests collect in a Report; call_table
// turns that into columns, one for a plug-in under one budget, and rows, one for an instance and
// seed, whose cells point to a call or are null. column_summary then works on a column of that
// table. The chart and picture tests do not use the table and start from plain numbers and SVG
// text.
ReportCall call(const std::string& instance, uint64_t seed, Outcome outcome, double seconds = 1) {
  ReportCall made;
  made.instance = instance;
  made.figures.seed = seed;
  made.figures.outcome = outcome;
  made.figures.seconds = seconds;
  return made;
}

// The checksum is derived from the path, so runs with the same path pass for the same plug-in file
// and different paths for different files. No timeout is set here; a test that needs one sets it
// on the run.
ReportRun run(const std::string& plugin, int64_t budget, std::vector<ReportCall> calls,
              const std::string& file) {
  ReportRun made;
  made.files = {file};
  made.plugin = plugin;
  made.plugin_sha256 = plugin + "-sha";
  made.fuel_budget = budget;
  made.calls = std::move(calls);
  return made;
}

TEST(CallTable, MatchesCallsByInstanceAndSeedAcrossPlugins) {
  report::Report input;
  input.runs.push_back(run("/a/solver.so", 10,
                           {call("t1", 2, Outcome::kSolved), call("t1", 1, Outcome::kSolved),
                            call("t2", 1, Outcome::kUnsolved)},
                           "a.jsonl"));
  // The same file's runs of another track share its column.
  input.runs.push_back(run("/a/solver.so", 10, {call("t3", 1, Outcome::kSolved)}, "a3.jsonl"));
  input.runs.push_back(run("/b/other.so", 10,
                           {call("t1", 1, Outcome::kSolved), call("t1", 2, Outcome::kCrashed)},
                           "b.jsonl"));
  const report::CallTable table = report::call_table(input);
  ASSERT_EQ(table.columns.size(), 2u);
  EXPECT_EQ(table.columns[0].label, "solver.so");
  EXPECT_EQ(table.columns[0].calls.size(), 4u);
  EXPECT_EQ(table.instances, (std::vector<std::string>{"t1", "t2", "t3"}));
  // Rows come by instance and then seed, although the first run lists seed 2 before seed 1. A call
  // missing from one column counts as a difference, as for t2, and so does another outcome, as for
  // t1 with seed 2.
  const struct {
    std::string instance;
    uint64_t seed;
    bool second_present;
    bool differs;
  } expected[] = {{"t1", 1, true, false},
                  {"t1", 2, true, true},
                  {"t2", 1, false, true},
                  {"t3", 1, false, true}};
  ASSERT_EQ(table.rows.size(), std::size(expected));
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const report::CallRow& row = table.rows[i];
    // A row holds its instance as an index into table.instances, not as a name.
    EXPECT_EQ(table.instances[row.instance], expected[i].instance) << i;
    EXPECT_EQ(row.seed, expected[i].seed) << i;
    EXPECT_NE(row.cells[0], nullptr) << i;
    EXPECT_EQ(row.cells[1] != nullptr, expected[i].second_present) << i;
    EXPECT_EQ(row.differs, expected[i].differs) << i;
  }
}

TEST(CallTable, OneFileUnderTwoBudgetsIsTwoColumnsNamedByBudget) {
  report::Report input;
  input.runs.push_back(run("/a/solver.so", 10, {call("t", 1, Outcome::kSolved)}, "a.jsonl"));
  input.runs.push_back(run("/a/solver.so", 99, {call("t", 1, Outcome::kOutOfFuel)}, "b.jsonl"));
  const report::CallTable table = report::call_table(input);
  ASSERT_EQ(table.columns.size(), 2u);
  // The file name alone would give both columns the same label, so the budget is added to each.
  EXPECT_EQ(table.columns[0].label, "solver.so (fuel 10)");
  EXPECT_EQ(table.columns[1].label, "solver.so (fuel 99)");
  EXPECT_TRUE(table.rows.at(0).differs);
}

TEST(CallTable, TheSameCallTwiceInOneColumnIsRefusedOrLeftOut) {
  report::Report input;
  input.runs.push_back(run("/a/solver.so", 10, {call("t", 1, Outcome::kSolved)}, "a.jsonl"));
  input.runs.push_back(run("/a/solver.so", 10, {call("t", 1, Outcome::kUnsolved)}, "b.jsonl"));
  // Without a list the duplicate makes call_table throw. With one, the later call is left out and
  // an entry naming its file goes into the list.
  EXPECT_THROW(report::call_table(input), std::runtime_error);
  std::vector<std::string> unverified;
  const report::CallTable table = report::call_table(input, &unverified);
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0].cells[0]->figures.outcome, Outcome::kSolved) << "the first kept";
  ASSERT_EQ(unverified.size(), 1u);
  EXPECT_NE(unverified[0].find("b.jsonl"), std::string::npos) << unverified[0];
}

TEST(ColumnSummary, Par2WithTheRunsTimeoutOnly) {
  report::Report input;
  input.runs.push_back(
      run("/a/solver.so", 10,
          {call("t", 1, Outcome::kSolved, 1.5), call("t", 2, Outcome::kTimeout, 9),
           call("t", 3, Outcome::kUnsolved, 0.5), call("t", 4, Outcome::kCrashed, 0.1)},
          "a.jsonl"));
  input.runs[0].timeout_seconds = 5;
  report::CallTable table = report::call_table(input);
  const bench::Summary with = report::column_summary(table.columns.at(0));
  ASSERT_TRUE(with.par2.has_value());
  // A call that is not solved counts as twice the timeout, 2 * 5 = 10, whatever its own seconds:
  // (1.5 + 30) / 4 = 7.875.
  EXPECT_DOUBLE_EQ(*with.par2, (1.5 + 10 + 10 + 10) / 4);
  // The summary reads the timeout from the column, so clearing it there is enough; the run still
  // has its 5 seconds.
  table.columns[0].timeout_seconds.reset();
  EXPECT_FALSE(report::column_summary(table.columns[0]).par2) << "no timeout, no PAR-2";
}

TEST(CactusChart, ALongLineIsThinnedToEvenRanksAndItsLast) {
  // The sizes lie below, at and just above 2000, and far beyond it. 100003 is not a multiple of
  // 2000, so its last rank need not fall on an even step.
  for (const size_t solved : {5u, 2000u, 2001u, 100'003u}) {
    std::vector<double> fuel(solved);
    for (size_t i = 0; i < solved; ++i) {
      // The values run from `solved` down to 1, so once sorted the k-th smallest is k, and each
      // point kept must have y equal to x.
      fuel[i] = static_cast<double>(solved - i); // any order
    }
    const plot::Chart chart =
        plot::cactus_chart({"t"}, {plot::CactusLine{"line", fuel}}, "fuel used");
    const std::vector<plot::Point>& points = chart.series.at(0).points;
    EXPECT_LE(points.size(), 2001u) << solved;
    EXPECT_EQ(points.front().x, 1) << solved;
    EXPECT_EQ(points.back().x, static_cast<double>(solved)) << solved << ": the last call drawn";
    EXPECT_EQ(points.back().y, static_cast<double>(solved)) << solved;
    for (size_t i = 1; i < points.size(); ++i) {
      // Strictly rising ranks also show that the last call is not drawn twice when it is already
      // among the even ranks.
      EXPECT_GT(points[i].x, points[i - 1].x) << solved;
      EXPECT_EQ(*points[i].y, points[i].x) << solved << ": each at its own rank";
    }
  }
}

TEST(InlineSvg, TwoPicturesKeepTheirOwnIds) {
  const std::string svg = "<?xml version=\"1.0\"?>\n<svg width=\"9\">\n<defs><path id='gpPt0'/>"
                          "</defs><g id=\"gnuplot_canvas\"><use xlink:href='#gpPt0' "
                          "fill=\"url(#grad)\"/></g></svg>";
  // Ids are shared by a whole HTML page, so a second picture's reference to gpPt0 would find the
  // first one's. The prefix has to reach the ids and the references to them, in either kind of
  // quotes.
  const std::string first = report::inline_svg(svg, "cactus-");
  // rfind at position 0 tests the start of the text: the XML declaration must be gone and the
  // class come first in the tag.
  EXPECT_EQ(first.rfind("<svg class=\"chart\" ", 0), 0u) << first;
  for (const char* part : {"id='cactus-gpPt0'", "id=\"cactus-gnuplot_canvas\"",
                           "href='#cactus-gpPt0'", "url(#cactus-grad)"}) {
    EXPECT_NE(first.find(part), std::string::npos) << part << " in " << first;
  }
  EXPECT_EQ(first.find("'gpPt0'"), std::string::npos);
}

} // namespace
