// The solver through the real plug-in's entry_point: reports, results and
// the memory counters on every path a call can take.
#include "call.h"
#include "challenge_data.h"
#include "plugin_library.h"
#include "random_formulas.h"
#include "verification.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using zelk::host::CallOptions;
using zelk::host::CallOutcome;
using zelk::host::ChallengeData;
using zelk::host::ChallengeRecord;
using zelk::host::PluginLibrary;
using Clauses = std::vector<std::vector<int32_t>>;

const char kPanic[] = "Panic occurred calling solve_challenge";

class SolverEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    plugin_ = new PluginLibrary(PluginLibrary::open(ZELK_PLUGIN_PATH));
  }
  static void TearDownTestSuite() { delete plugin_; }

  static CallOutcome solve(const ChallengeData& data, const CallOptions& options = {}) {
    const ChallengeRecord record(data);
    CallOutcome outcome = zelk::host::call_plugin(*plugin_, *record.get(), options);
    EXPECT_EQ(outcome.after.current_memory, outcome.before.current_memory)
        << "the call must release everything it allocated";
    for (const auto& report : outcome.reports) {
      EXPECT_EQ(report.size(), data.num_variables) << "one value per variable";
    }
    return outcome;
  }

  static PluginLibrary* plugin_;
};

PluginLibrary* SolverEndToEnd::plugin_ = nullptr;

// A satisfiable random 3-SAT formula whose seed byte 0 is its stream's seed.
ChallengeData planted_instance(uint64_t n, uint64_t m, uint32_t seed) {
  std::mt19937 random(seed);
  ChallengeData data = zelk::test::planted_3sat(n, m, random);
  data.seed[0] = static_cast<uint8_t>(seed);
  return data;
}

struct PathCase {
  const char* name;
  ChallengeData challenge;
  size_t reports;
  bool error;
};

TEST_F(SolverEndToEnd, EveryPathReleasesEverything) {
  const ChallengeData unsatisfiable{{{1, 2, 3},
                                     {1, 2, -3},
                                     {1, -2, 3},
                                     {1, -2, -3},
                                     {-1, 2, 3},
                                     {-1, 2, -3},
                                     {-1, -2, 3},
                                     {-1, -2, -3}},
                                    {},
                                    3};
  const PathCase cases[] = {
      {"no variables: only the initial report", {{}, {}, 0}, 1, false},
      {"solved", planted_instance(200, 700, 1), 2, false},
      {"flip limit reached", unsatisfiable, 1, false},
      {"contradiction", {{{1}, {-1}}, {}, 2}, 1, false},
      {"empty clause", {{{}}, {}, 1}, 1, false},
      {"unit discards a later bad literal", {{{1}, {1, 0}}, {}, 1}, 2, false},
      {"literal 0", {{{0}}, {}, 1}, 1, true},
      {"literal beyond the variables", {{{1, 2, 5}}, {}, 2}, 1, true},
      {"most negative literal", {{{1, INT32_MIN}}, {}, 3}, 1, true},
      {"num_variables above the largest signed 64-bit value", {{}, {}, uint64_t{1} << 63}, 0, true},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr(); // fault reports
    const CallOutcome outcome = solve(c.challenge);
    const std::string report = testing::internal::GetCapturedStderr();
    ASSERT_EQ(outcome.reports.size(), c.reports);
    if (c.reports > 0) {
      EXPECT_EQ(outcome.reports[0], std::vector<uint8_t>(c.challenge.num_variables, 0))
          << "the first report is all false";
    }
    if (c.reports > 1) {
      EXPECT_TRUE(zelk::host::satisfies(c.challenge, outcome.reports.back()));
    }
    EXPECT_EQ(outcome.error.has_value(), c.error);
    if (c.error) {
      EXPECT_EQ(*outcome.error, kPanic);
      EXPECT_NE(report.find("faulted at"), std::string::npos) << report;
    }
  }
}

TEST_F(SolverEndToEnd, CallbackErrorsAreReleasedAndIgnored) {
  const ChallengeData data = planted_instance(100, 350, 2);
  CallOptions options;
  options.callback_returns_error = true;
  const CallOutcome refused = solve(data, options);
  const CallOutcome accepted = solve(data);
  EXPECT_FALSE(refused.error.has_value());
  EXPECT_EQ(refused.reports, accepted.reports) << "the search goes on as if accepted";
  ASSERT_EQ(refused.reports.size(), 2u);
}

TEST_F(SolverEndToEnd, OnlySeedBytesZeroToSevenKeyTheSearch) {
  ChallengeData data = planted_instance(150, 600, 3);
  const CallOutcome first = solve(data);
  for (size_t i = 8; i < 32; ++i) {
    data.seed[i] = static_cast<uint8_t>(i * 37);
  }
  const CallOutcome upper_changed = solve(data);
  EXPECT_EQ(first.reports, upper_changed.reports);
  data.seed[7] ^= 1;
  const CallOutcome lower_changed = solve(data);
  ASSERT_EQ(lower_changed.reports.size(), 2u);
  EXPECT_NE(first.reports.back(), lower_changed.reports.back());
}

// The search makes at most 25 x num_variables flips and looks for a
// solution only before each one. With these ten variables (limit 250) the
// search of seed 29 is satisfied by its 249th flip and reports at the start
// of the last allowed iteration; that of seed 94 is satisfied by its 250th,
// the last allowed flip, and ends unreported. Forcing an eleventh variable
// (limit 275, the same search) shows that both are solved soon after.
TEST_F(SolverEndToEnd, FlipLimitIsExactlyTwentyFiveFlipsPerVariable) {
  const Clauses clauses = {
      {-1, -6, -3}, {-1, 1, 8},   {4, 3, -3},   {-8, 2, -7},  {10, 4, 6},   {-2, 7, 4},
      {-3, -6, -3}, {9, 3, 2},    {4, 8, 8},    {-5, 1, -9},  {6, -2, -9},  {-4, -10, 1},
      {-3, 6, -9},  {2, 1, -4},   {5, 4, -4},   {-10, -8, 8}, {-5, 1, -6},  {7, 5, 1},
      {7, -3, -5},  {-3, 10, -5}, {-7, -2, 10}, {7, -8, 4},   {5, 9, 1},    {-10, 9, 3},
      {3, 8, 3},    {-6, 8, -9},  {-6, -8, 4},  {-5, -6, -9}, {-2, 3, -10}, {-5, -9, 8},
      {-8, 4, -2},  {-2, -8, -7}, {4, 7, 8},    {-4, 9, 5},   {1, -10, -2}, {-3, 10, -3},
      {6, -4, -1},  {9, -5, 3},   {-7, -2, 4},  {1, 10, 3},   {10, 8, -3},  {3, 6, 7}};
  struct LimitCase {
    uint8_t seed;
    bool eleventh_forced;
    size_t reports;
  };
  const LimitCase cases[] = {
      {29, false, 2}, // solved by flip 249 of 250
      {94, false, 1}, // solved by flip 250 of 250: too late to report
      {29, true, 2},
      {94, true, 2},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + (c.eleventh_forced ? ", 11 variables" : ""));
    ChallengeData data{clauses, {}, 10};
    data.seed[0] = c.seed;
    if (c.eleventh_forced) {
      data.num_variables = 11;
      data.clauses.push_back({11});
    }
    const CallOutcome outcome = solve(data);
    EXPECT_FALSE(outcome.error.has_value());
    ASSERT_EQ(outcome.reports.size(), c.reports);
    if (c.reports == 2) {
      EXPECT_TRUE(zelk::host::satisfies(data, outcome.reports[1]));
    }
  }
}

TEST_F(SolverEndToEnd, HelpPrintsItsLine) {
  testing::internal::CaptureStdout();
  plugin_->help();
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No help information available.\n");
}

// A forked harness that ends its child with _exit runs no exit handler: a
// line still in the C library's buffer (standard output on a pipe is fully
// buffered) would be lost unless help flushes it.
TEST_F(SolverEndToEnd, HelpLineSurvivesAnExitWithoutFlush) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::fflush(stdout); // nothing of ours may reach the child's buffer
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    plugin_->help();
    _exit(0);
  }
  close(ends[1]);
  std::string output;
  char chunk[256];
  for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) {
    output.append(chunk, static_cast<size_t>(got));
  }
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(output, "No help information available.\n");
}

TEST_F(SolverEndToEnd, AbsentTextReleasesNothing) {
  const CallOutcome outcome = solve({{{1, 2}}, {}, 2});
  EXPECT_EQ(outcome.reports.size(), 2u);
}

} // namespace
