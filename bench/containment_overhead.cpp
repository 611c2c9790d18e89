// What containing a call costs: one small call (50 variables) in a forked
// child, as zelk solve makes it, in four forms, interleaved so that drift in
// the machine's speed falls on all alike:
//
//   bare       the plug-in loaded in this process, the child only calls it (no
//              limits, no sandbox, output captured whole: zelk solve before,
//              which loaded the plug-in once per call too)
//   loaded     the child loads the plug-in itself and passes its output on
//              (--no-sandbox: in a PID namespace of its own)
//   sandboxed  the child loads the plug-in inside the sandbox (zelk solve's
//              default: both stages built here before each fork, loaded by
//              the child, the first before loading, the second after)
//   limited    sandboxed, with --timeout and --memory-limit
//
// Figures are the median microseconds per call over the repetitions, and
// each form's excess over bare; apart, the time to build the filter, which
// zelk solve spends once per call and zelk bench once per run. Reported,
// never asserted.
//
//   bench/containment_overhead [google-benchmark flags]
#include "call_messages.h"
#include "challenges/satisfiability/generate_instance.h"
#include "child_process.h"
#include "isolated_call.h"
#include "plugin_library.h"
#include "sandbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zelk::host::CallLimits;
using zelk::host::CallOptions;

constexpr int kCallsPerRepetition = 50;

zelk_challenges::satisfiability::Challenge small_challenge(uint64_t seed) {
  uint8_t bytes[32] = {static_cast<uint8_t>(seed)};
  return zelk_challenges::satisfiability::generate_instance(bytes, {50, 4267});
}

// The child only calls the plug-in this process loaded.
void bare_call(const zelk_challenge& challenge) {
  const zelk::host::PluginLibrary plugin = zelk::host::PluginLibrary::open(ZELK_PLUGIN_PATH);
  std::string output;
  zelk::host::Containment none;
  none.limits.sandbox = false;
  zelk::host::run_in_child(
      [&](int fd, const zelk::host::ChildStart&) {
        zelk::host::send_call(fd, plugin, challenge, CallOptions{});
      },
      [](std::string_view, zelk::host::ForkedChild&) {},
      [&](std::string_view bytes) { output.append(bytes); }, none);
}

void contained_call(const zelk_challenge& challenge, const CallLimits& limits) {
  std::ostringstream sink;
  zelk::host::run_isolated_call(ZELK_PLUGIN_PATH, challenge, CallOptions{},
                                zelk::host::Containment::prepare(limits), sink);
}

double seconds_of(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCallsPerRepetition; ++i) {
    call();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         kCallsPerRepetition;
}

void BM_Containment(benchmark::State& state) {
  const auto challenge = small_challenge(1);
  CallLimits loaded;
  loaded.sandbox = false;
  const CallLimits sandboxed;
  CallLimits limited;
  limited.timeout_seconds = 60;
  limited.memory_limit = uint64_t{1} << 30;
  std::vector<double> forms[4];
  for (auto _ : state) {
    forms[0].push_back(seconds_of([&] { bare_call(challenge.record()); }));
    forms[1].push_back(seconds_of([&] { contained_call(challenge.record(), loaded); }));
    forms[2].push_back(seconds_of([&] { contained_call(challenge.record(), sandboxed); }));
    forms[3].push_back(seconds_of([&] { contained_call(challenge.record(), limited); }));
  }
  const char* names[4] = {"bare_us", "loaded_us", "sandboxed_us", "limited_us"};
  double medians[4];
  for (int form = 0; form < 4; ++form) {
    std::sort(forms[form].begin(), forms[form].end());
    medians[form] = 1e6 * forms[form][forms[form].size() / 2];
    state.counters[names[form]] = medians[form];
  }
  state.counters["limited_minus_bare_us"] = medians[3] - medians[0];
}
BENCHMARK(BM_Containment)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_SandboxFilterBuild(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelk::host::SandboxFilter::build());
  }
}
BENCHMARK(BM_SandboxFilterBuild)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
