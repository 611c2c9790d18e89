// Many host threads calling one loaded plug-in at once get exactly what the
// same calls get one after another: the same reports and error values, and
// changes to the shared globals that add up to the sequential calls'
// changes (fuel and requested bytes summed, the signature XORed, the held
// bytes back where they were less the text buffers handed over).
#include "call.h"
#include "challenge_data.h"
#include "plugin_library.h"
#include "random_formulas.h"
#include "raw_call.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelk::host::ChallengeData;
using zelk::host::ChallengeRecord;
using zelk::host::Globals;
using zelk::host::PluginLibrary;
using zelk::test::RawOutcome;

constexpr size_t kThreads = 16;
constexpr size_t kCallsPerThread = 32;
constexpr int64_t kBudget = int64_t{1} << 60; // never runs out

// One call: the challenge and how the host makes it.
struct Job {
  ChallengeData challenge;
  std::optional<std::string> text;
  bool refuse = false;
  bool expect_error = false;
};

// What one call changed in the globals, measured while it ran alone.
struct Change {
  int64_t fuel_used = 0;
  uint64_t signature = 0; // XOR of the values before and after
  uint64_t requested = 0;
  int64_t held = 0;
};

Change change_between(const Globals& before, const Globals& after) {
  return Change{before.fuel_remaining - after.fuel_remaining, before.signature ^ after.signature,
                after.total_memory - before.total_memory,
                after.current_memory - before.current_memory};
}

// Every 3-clause over variables 1 to 3: the search runs to its flip limit.
ChallengeData unsatisfiable(uint64_t n) {
  ChallengeData data;
  data.num_variables = n;
  for (int signs = 0; signs < 8; ++signs) {
    data.clauses.push_back({signs & 1 ? 1 : -1, signs & 2 ? 2 : -2, signs & 4 ? 3 : -3});
  }
  return data;
}

// A mix of every path a call can take: solved, flip limit, fault, accepted
// and rejected texts, refused reports.
Job make_job(size_t index) {
  std::mt19937 random(static_cast<uint32_t>(index) + 1);
  Job job;
  const uint64_t n = 30 + index * 7 % 170;
  switch (index % 8) {
  case 4:
    job.challenge = unsatisfiable(3 + index % 20);
    break;
  case 5:
    job.challenge = zelk::test::planted_3sat(n, 4 * n, random);
    job.challenge.clauses.push_back({static_cast<int32_t>(n) + 1});
    job.expect_error = true;
    break;
  case 6:
    job.challenge = zelk::test::planted_3sat(n, 4 * n, random);
    job.text = R"({"b": [1, 2.5, {"c": "d"}], "a": true})";
    break;
  case 7:
    job.challenge = zelk::test::planted_3sat(n, 4 * n, random);
    job.refuse = true;
    if (index % 16 == 15) {
      job.text = "[1]";
      job.expect_error = true;
    }
    break;
  default:
    job.challenge = zelk::test::planted_3sat(n, 4 * n, random);
  }
  for (size_t i = 0; i < 8; ++i) {
    job.challenge.seed[i] = static_cast<uint8_t>(random());
  }
  return job;
}

RawOutcome run(const PluginLibrary& plugin, const Job& job) {
  const ChallengeRecord record(job.challenge);
  return zelk::test::call_raw(plugin, *record.get(), zelk::host::make_text(job.text), job.refuse);
}

class Concurrency : public ::testing::Test {
protected:
  void SetUp() override {
    for (size_t i = 0; i < kThreads * kCallsPerThread; ++i) {
      jobs_.push_back(make_job(i));
    }
    plugin_.set_fuel(kBudget);
  }

  PluginLibrary plugin_ = PluginLibrary::open(ZELK_PLUGIN_PATH);
  std::vector<Job> jobs_;
};

TEST_F(Concurrency, ConcurrentCallsMatchSequentialOnes) {
  // The sequential calls run on a thread of their own too: a fault report
  // names the thread, and the main thread takes a path of its own there.
  std::vector<RawOutcome> sequential;
  Change expected;
  std::thread([&] {
    for (const Job& job : jobs_) {
      const Globals before = plugin_.read_globals();
      sequential.push_back(run(plugin_, job));
      const Change change = change_between(before, plugin_.read_globals());
      expected.fuel_used += change.fuel_used;
      expected.signature ^= change.signature;
      expected.requested += change.requested;
      expected.held += change.held;
    }
  }).join();
  for (size_t i = 0; i < jobs_.size(); ++i) {
    ASSERT_EQ(sequential[i].error.has_value(), jobs_[i].expect_error)
        << "call " << i << ": " << sequential[i].error.value_or("no error");
  }

  std::vector<RawOutcome> concurrent(jobs_.size());
  std::latch start(kThreads);
  const Globals before = plugin_.read_globals();
  {
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait(); // all threads call at once
        for (size_t i = t; i < jobs_.size(); i += kThreads) {
          concurrent[i] = run(plugin_, jobs_[i]);
        }
      });
    }
  }
  const Change actual = change_between(before, plugin_.read_globals());

  for (size_t i = 0; i < jobs_.size(); ++i) {
    EXPECT_EQ(concurrent[i], sequential[i]) << "call " << i;
  }
  EXPECT_EQ(actual.fuel_used, expected.fuel_used);
  EXPECT_EQ(actual.signature, expected.signature);
  EXPECT_EQ(actual.requested, expected.requested);
  EXPECT_EQ(actual.held, expected.held);
}

} // namespace
