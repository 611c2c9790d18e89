// Fuel and signature metering through the real plug-in: what a call charges,
// where an exhausted budget stops the process (status 87, in a forked child),
// and how concurrent calls and faults show in the exported globals.
#include "call.h"
#include "call_messages.h"
#include "captured_child.h"
#include "challenge_data.h"
#include "child_process.h"
#include "isolated_call.h"
#include "plugin_library.h"
#include "random_formulas.h"
#include "signature_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelk::host::CallOptions;
using zelk::host::ChallengeData;
using zelk::host::ChallengeRecord;
using zelk::host::Globals;
using zelk::host::IsolatedCall;
using zelk::host::PluginLibrary;

constexpr int kOutOfFuel = ZELK_OUT_OF_FUEL_STATUS;
constexpr int64_t kAmpleFuel = int64_t{1} << 50;

// A random 3-SAT formula: enough work for many commits, little time.
ChallengeData random_3sat(uint64_t variables, uint64_t clauses, uint32_t seed) {
  std::mt19937 random(seed);
  ChallengeData data = zelk::test::random_3sat(variables, clauses, random);
  data.seed[0] = static_cast<uint8_t>(seed);
  data.seed[1] = static_cast<uint8_t>(seed >> 8);
  return data;
}

// The units a call charged and the constants it folded, from the globals
// around it.
struct Charge {
  int64_t fuel;
  uint64_t signature_change;

  friend bool operator==(const Charge&, const Charge&) = default;
};

Charge charge_between(const Globals& before, const Globals& after) {
  return {before.fuel_remaining - after.fuel_remaining, before.signature ^ after.signature};
}

std::ostream& operator<<(std::ostream& out, const Charge& charge) {
  return out << "{fuel " << charge.fuel << ", signature change " << charge.signature_change << "}";
}

class Metering : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    plugin_ = new PluginLibrary(PluginLibrary::open(ZELK_PLUGIN_PATH));
  }
  static void TearDownTestSuite() { delete plugin_; }

  // A call, and everything its process printed.
  struct ChildCall : IsolatedCall {
    std::string output;
  };

  // One call in a forked child with the budget `fuel`.
  static ChildCall isolated(const ChallengeData& data, int64_t fuel) {
    const ChallengeRecord record(data);
    CallOptions options;
    options.fuel = fuel;
    ChildCall call;
    zelk::host::MessageDecoder decoder(zelk::host::call_message_bounds(data.num_variables));
    const zelk::host::ProcessMeter unread;
    const zelk::test::CapturedRun run = zelk::test::run_capturing(
        [&](int fd) { zelk::host::send_call(fd, *plugin_, *record.get(), options); },
        [&](std::string_view bytes) {
          decoder.feed(bytes);
          while (std::optional<zelk::host::Message> message = decoder.next()) {
            zelk::host::fold(call, std::move(*message), unread);
          }
        });
    call.exit = run.status;
    call.output = run.output;
    call.printed_signature = zelk::host::find_printed_signature(run.output);
    return call;
  }

  // What one call charges when the budget does not run out.
  static Charge measure(const ChallengeData& data) {
    const ChildCall call = isolated(data, kAmpleFuel);
    EXPECT_TRUE(call.returned) << call.exit.describe();
    if (!call.returned) {
      return {};
    }
    return charge_between(*call.before, *call.after);
  }

  // One call in this process, on the calling thread, that sets no budget and
  // resets no global, so concurrent calls add up in them. Returns the
  // message of the error value, if any.
  static std::optional<std::string> call_here(const ChallengeData& data) {
    const ChallengeRecord record(data);
    const void* table[ZELK_CALLBACK_TABLE_WORDS] = {};
    table[ZELK_SAVE_SOLUTION_SLOT] = reinterpret_cast<const void*>(&ignore_solution);
    zelk_optional_text text = zelk::host::make_text(std::nullopt);
    const zelk_error_value result = plugin_->entry_point(record.get(), nullptr, table, &text);
    if (result == 0) {
      return std::nullopt;
    }
    std::string message = zelk::host::error_message(result);
    zelk::host::release_error(result);
    return message;
  }

  static zelk_error_value ignore_solution(void*, const zelk_solution*) { return 0; }

  static PluginLibrary* plugin_;
};

PluginLibrary* Metering::plugin_ = nullptr;

TEST_F(Metering, ABudgetOfExactlyTheChargeRunsOutAtZero) {
  const ChallengeData challenge = random_3sat(60, 250, 3);
  const Charge charge = measure(challenge);
  ASSERT_GT(charge.fuel, 0);
  const ChildCall exact = isolated(challenge, charge.fuel);
  ASSERT_TRUE(exact.returned) << exact.exit.describe() << "\n" << exact.output;
  EXPECT_EQ(exact.after->fuel_remaining, 0);
  EXPECT_EQ(charge_between(*exact.before, *exact.after), charge);
  EXPECT_FALSE(exact.printed_signature.has_value());
}

// One unit less and the last commit overdraws it: the process prints the
// signature as it stands, without that commit's own constants, and stops.
TEST_F(Metering, OneUnitLessStopsAtTheLastCommit) {
  const ChallengeData challenge = random_3sat(60, 250, 3);
  const Charge charge = measure(challenge);
  ASSERT_GT(charge.fuel, 1);
  const ChildCall short_by_one = isolated(challenge, charge.fuel - 1);
  EXPECT_FALSE(short_by_one.returned);
  EXPECT_TRUE(short_by_one.exit.exited_with(kOutOfFuel)) << short_by_one.exit.describe();
  ASSERT_TRUE(short_by_one.printed_signature.has_value()) << short_by_one.output;
  const std::string line =
      "\nRuntime signature: " + std::to_string(*short_by_one.printed_signature) + "\n";
  EXPECT_NE(short_by_one.output.find(line), std::string::npos) << short_by_one.output;
  const uint64_t final_signature = short_by_one.before->signature ^ charge.signature_change;
  EXPECT_NE(*short_by_one.printed_signature, final_signature);
}

// No budget at all stops the process at the first commit with units pending,
// before that commit folds anything in: the signature printed is the one the
// call started from.
TEST_F(Metering, AnEmptyOrNegativeBudgetStopsAtTheFirstCommit) {
  const ChallengeData challenge = random_3sat(60, 250, 3);
  for (const int64_t budget : {int64_t{0}, int64_t{-1}, int64_t{-1'000'000}}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    const ChildCall call = isolated(challenge, budget);
    EXPECT_FALSE(call.returned);
    EXPECT_TRUE(call.exit.exited_with(kOutOfFuel)) << call.exit.describe();
    ASSERT_TRUE(call.printed_signature.has_value()) << call.output;
    EXPECT_EQ(*call.printed_signature, call.before->signature);
  }
}

TEST_F(Metering, HelpChargesFuelAndPrintsItsLine) {
  const zelk::test::CapturedRun run = zelk::test::run_capturing([](int) {
    plugin_->set_fuel(kAmpleFuel);
    const Globals before = plugin_->read_globals();
    plugin_->help();
    const Globals after = plugin_->read_globals();
    const Charge charge = charge_between(before, after);
    std::printf("charged %lld, signature %s\n", static_cast<long long>(charge.fuel),
                charge.signature_change != 0 ? "changed" : "unchanged");
    std::fflush(stdout);
  });
  ASSERT_TRUE(run.status.exited_with(0)) << run.status.describe();
  EXPECT_EQ(run.output.rfind("No help information available.\n", 0), 0u) << run.output;
  const size_t charged = run.output.find("charged ");
  ASSERT_NE(charged, std::string::npos) << run.output;
  EXPECT_GT(std::stoll(run.output.substr(charged + 8)), 0) << run.output;
  EXPECT_NE(run.output.find("signature changed"), std::string::npos) << run.output;
}

// Nothing in the plug-in depends on addresses, time or a random source: two
// processes running the same call charge the same units and constants.
TEST_F(Metering, TheSameCallChargesTheSameInTwoProcesses) {
  for (const uint32_t seed : {5u, 6u}) {
    const ChallengeData challenge = random_3sat(80, 336, seed);
    const Charge first = measure(challenge);
    const Charge second = measure(challenge);
    EXPECT_GT(first.fuel, 0);
    EXPECT_NE(first.signature_change, 0u);
    EXPECT_EQ(first, second) << "seed " << seed;
  }
}

// Calls on two threads share the globals: the fuel charged is the sum and
// the signature change the exclusive or of the same calls run alone.
TEST_F(Metering, ConcurrentCallsAddUp) {
  const ChallengeData first = random_3sat(200, 840, 11);
  const ChallengeData second = random_3sat(150, 630, 12);
  const Charge first_alone = measure(first);
  const Charge second_alone = measure(second);
  ASSERT_NE(first_alone.signature_change, second_alone.signature_change);

  const zelk::test::CapturedRun run = zelk::test::run_capturing([&](int) {
    plugin_->set_fuel(kAmpleFuel);
    const Globals before = plugin_->read_globals();
    for (int round = 0; round < 3; ++round) {
      std::thread one([&] { call_here(first); });
      std::thread two([&] { call_here(second); });
      one.join();
      two.join();
    }
    const Charge together = charge_between(before, plugin_->read_globals());
    std::printf("%lld %llu\n", static_cast<long long>(together.fuel),
                static_cast<unsigned long long>(together.signature_change));
    std::fflush(stdout);
  });
  ASSERT_TRUE(run.status.exited_with(0)) << run.status.describe();
  long long fuel = 0;
  unsigned long long signature_change = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str(), "%lld %llu", &fuel, &signature_change), 2)
      << run.output;
  // Three rounds: each call's constants fold in an odd number of times.
  EXPECT_EQ(fuel, 3 * (first_alone.fuel + second_alone.fuel));
  EXPECT_EQ(signature_change, first_alone.signature_change ^ second_alone.signature_change);
}

// A fault raised in the solver unwinds to entry_point's catch; the cleanup
// code's charges are committed at entry_point's exit, so nothing is left
// pending for the thread's next call to pay.
TEST_F(Metering, AFaultsUnwindingIsChargedToItsOwnCall) {
  const ChallengeData faulting{{{0}}, {}, 1}; // literal 0
  const ChallengeData next = random_3sat(40, 168, 21);
  const Charge next_alone = measure(next);

  const zelk::test::CapturedRun run = zelk::test::run_capturing([&](int) {
    plugin_->set_fuel(kAmpleFuel);
    const Globals before = plugin_->read_globals();
    const std::optional<std::string> error = call_here(faulting);
    const Globals between = plugin_->read_globals();
    call_here(next);
    const Charge fault = charge_between(before, between);
    const Charge after_fault = charge_between(between, plugin_->read_globals());
    std::printf("%s|%lld|%lld %llu\n", error.value_or("no error").c_str(),
                static_cast<long long>(fault.fuel), static_cast<long long>(after_fault.fuel),
                static_cast<unsigned long long>(after_fault.signature_change));
    std::fflush(stdout);
  });
  ASSERT_TRUE(run.status.exited_with(0)) << run.status.describe();
  // The last line is the body's; the fault's report comes before it.
  const size_t last_line = run.output.rfind('\n', run.output.size() - 2);
  const std::string line = run.output.substr(last_line == std::string::npos ? 0 : last_line + 1);
  const size_t first_bar = line.find('|');
  const size_t second_bar = line.find('|', first_bar + 1);
  ASSERT_NE(second_bar, std::string::npos) << run.output;
  EXPECT_EQ(line.substr(0, first_bar), "Panic occurred calling solve_challenge");
  EXPECT_GT(std::stoll(line.substr(first_bar + 1)), 0) << run.output;
  long long fuel = 0;
  unsigned long long signature_change = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + second_bar + 1, "%lld %llu", &fuel, &signature_change), 2)
      << run.output;
  EXPECT_EQ((Charge{fuel, signature_change}), next_alone);
}

} // namespace
