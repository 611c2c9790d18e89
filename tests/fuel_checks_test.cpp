// Where fuel is checked: a plug-in whose work is one loop without calls,
// built to check its fuel at function exits only and on loop back edges too.
// Both charge the same units and signature; given a small budget, the first
// runs its whole loop before its exit stops it, the second stops within the
// bound the back-edge checks promise.
#include "call.h"
#include "captured_child.h"
#include "challenge_data.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using zelk::host::ChallengeData;
using zelk::host::ChallengeRecord;

constexpr int kOutOfFuel = ZELK_OUT_OF_FUEL_STATUS;
constexpr uint64_t kTurns = 20'000'000;
// The units pending on a back edge that commit them (the pass's default),
// and more than one turn of the loop costs.
constexpr int64_t kCheckUnits = int64_t{1} << 16;
constexpr int64_t kTurnUnits = 64;

// What the child saw of the globals when it ended, returned or not.
struct Ending {
  zelk::host::ExitStatus status;
  int64_t fuel_remaining = 0;
  uint64_t signature = 0;
};

const int64_t* fuel_global = nullptr;
const uint64_t* signature_global = nullptr;

// Runs at any exit of the child, the out-of-fuel stop's included.
void print_globals() {
  std::printf("\nfuel %" PRId64 " signature %" PRIu64 "\n", *fuel_global, *signature_global);
}

Ending call_in_child(const char* path, int64_t fuel) {
  const zelk::test::CapturedRun run = zelk::test::run_capturing([&](int) {
    void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
      std::printf("dlopen: %s\n", dlerror());
      std::exit(1);
    }
    auto* remaining = static_cast<int64_t*>(dlsym(plugin, "__fuel_remaining"));
    fuel_global = remaining;
    signature_global = static_cast<const uint64_t*>(dlsym(plugin, "__runtime_signature"));
    *remaining = fuel;
    std::atexit(print_globals);
    ChallengeData data;
    data.num_variables = kTurns;
    const ChallengeRecord record(data);
    const void* table[ZELK_CALLBACK_TABLE_WORDS] = {};
    zelk_optional_text text{ZELK_NO_TEXT, nullptr, 0};
    auto* entry = reinterpret_cast<zelk_entry_point_fn>(dlsym(plugin, "entry_point"));
    std::exit(entry(record.get(), nullptr, table, &text) == 0 ? 0 : 1);
  });
  Ending ending{run.status};
  const size_t at = run.output.rfind("\nfuel ");
  EXPECT_NE(at, std::string::npos) << run.output;
  if (at != std::string::npos) {
    std::sscanf(run.output.c_str() + at, "\nfuel %" SCNd64 " signature %" SCNu64,
                &ending.fuel_remaining, &ending.signature);
  }
  return ending;
}

struct Build {
  const char* name;
  const char* path;
};

const Build kExitChecks{"exits", ZELK_EXIT_CHECKS_PLUGIN_PATH};
const Build kLoopChecks{"loops", ZELK_LOOP_CHECKS_PLUGIN_PATH};

// The check changes when the budget is looked at, never what is charged.
TEST(FuelChecks, BothBuildsChargeTheSameUnitsAndSignature) {
  constexpr int64_t kAmple = int64_t{1} << 60;
  const Ending exits = call_in_child(kExitChecks.path, kAmple);
  const Ending loops = call_in_child(kLoopChecks.path, kAmple);
  ASSERT_TRUE(exits.status.exited_with(0)) << exits.status.describe();
  ASSERT_TRUE(loops.status.exited_with(0)) << loops.status.describe();
  EXPECT_EQ(exits.fuel_remaining, loops.fuel_remaining);
  EXPECT_EQ(exits.signature, loops.signature);
  EXPECT_GT(kAmple - exits.fuel_remaining, static_cast<int64_t>(kTurns)) << "a turn costs units";
}

// Budget 1000: checked at its exit only, the call overdraws by the whole
// loop; checked on back edges, by less than the check's units and a turn.
TEST(FuelChecks, ABackEdgeCheckBoundsTheOverdraw) {
  constexpr int64_t kBudget = 1000;
  const Ending exits = call_in_child(kExitChecks.path, kBudget);
  const Ending loops = call_in_child(kLoopChecks.path, kBudget);
  for (const auto& [build, ending] :
       {std::pair{kExitChecks, exits}, std::pair{kLoopChecks, loops}}) {
    SCOPED_TRACE(build.name);
    EXPECT_TRUE(ending.status.exited_with(kOutOfFuel)) << ending.status.describe();
    EXPECT_LT(ending.fuel_remaining, 0);
  }
  EXPECT_LT(exits.fuel_remaining, -static_cast<int64_t>(kTurns)) << "the whole loop ran";
  EXPECT_GE(loops.fuel_remaining, -(kCheckUnits + kTurnUnits)) << "stopped within the bound";
}

} // namespace
