// What metering costs: the metered plug-in's time over the unmetered one's,
// both built from the same sources and loaded side by side, on plain random
// 3-SAT challenges from the generator (4.2 clauses per variable) of 10,000 variables and more.
// Each repetition runs every challenge on both plug-ins, alternating which
// goes first, so drift in the machine's speed falls on both alike; the figure
// is the median ratio over the repetitions. Reported, never asserted.
//
//   bench/metering_overhead [google-benchmark flags]
#include "challenges/satisfiability/generate_instance.h"
#include "host/lib/call.h"
#include "host/lib/plugin_library.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using zelk::host::CallOptions;
using zelk::host::Globals;
using zelk::host::PluginLibrary;

constexpr int kSeedsPerSize = 3;
constexpr int kRepetitions = 9;

// The generator's random 3-SAT challenges at 4.2 clauses per variable: most
// are hard or unsatisfiable, so the search mostly runs to its flip limit.
zelk_challenges::satisfiability::Challenge random_3sat(uint64_t variables, uint64_t seed) {
  uint8_t bytes[32] = {};
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(seed >> (8 * i));
  }
  return zelk_challenges::satisfiability::generate_instance(bytes, {variables, 4200});
}

struct Plugins {
  PluginLibrary metered = PluginLibrary::open(ZELK_METERED_PLUGIN_PATH);
  PluginLibrary unmetered = PluginLibrary::open(ZELK_UNMETERED_PLUGIN_PATH);
  Globals metered_at_load = metered.read_globals();
  Globals unmetered_at_load = unmetered.read_globals();
};

Plugins& plugins() {
  static Plugins loaded;
  return loaded;
}

// Seconds for one call, started from the globals the plug-in had at load
// (the allocator's path depends on the peak it starts from). `reports`
// receives the number of assignments reported.
double timed_call(const PluginLibrary& plugin, const Globals& at_load,
                  const zelk_challenge& challenge, size_t& reports) {
  plugin.write_globals(at_load);
  CallOptions options;
  options.fuel = INT64_MAX / 2;
  const auto start = std::chrono::steady_clock::now();
  const zelk::host::CallOutcome outcome = zelk::host::call_plugin(plugin, challenge, options);
  const auto stop = std::chrono::steady_clock::now();
  reports = outcome.reports.size();
  return std::chrono::duration<double>(stop - start).count();
}

// Per size, the ratio of each repetition, for the summary.
std::map<int64_t, std::vector<double>>& ratios() {
  static std::map<int64_t, std::vector<double>> by_size;
  return by_size;
}

void BM_MeteringOverhead(benchmark::State& state) {
  const auto variables = static_cast<uint64_t>(state.range(0));
  std::vector<zelk_challenges::satisfiability::Challenge> challenges;
  for (uint64_t seed = 1; seed <= kSeedsPerSize; ++seed) {
    challenges.push_back(random_3sat(variables, seed));
  }
  Plugins& loaded = plugins();
  double metered_seconds = 0;
  double unmetered_seconds = 0;
  bool metered_first = state.range(0) % 2 == 0;
  for (auto _ : state) {
    for (const zelk_challenges::satisfiability::Challenge& challenge : challenges) {
      const zelk_challenge& record = challenge.record();
      size_t metered_reports = 0;
      size_t unmetered_reports = 0;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == metered_first) {
          metered_seconds +=
              timed_call(loaded.metered, loaded.metered_at_load, record, metered_reports);
        } else {
          unmetered_seconds +=
              timed_call(loaded.unmetered, loaded.unmetered_at_load, record, unmetered_reports);
        }
      }
      metered_first = !metered_first;
      if (metered_reports != unmetered_reports) {
        state.SkipWithError("the two builds reported differently");
        return;
      }
    }
    state.SetIterationTime(metered_seconds + unmetered_seconds);
  }
  const double ratio = metered_seconds / unmetered_seconds;
  ratios()[state.range(0)].push_back(ratio);
  state.counters["metered_ms"] = 1e3 * metered_seconds / static_cast<double>(challenges.size());
  state.counters["unmetered_ms"] = 1e3 * unmetered_seconds / static_cast<double>(challenges.size());
  state.counters["ratio"] = ratio;
}

BENCHMARK(BM_MeteringOverhead)
    ->Arg(10'000)
    ->Arg(30'000)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [variables, values] : ratios()) {
    std::printf("metering overhead at %lld variables: %.3fx (median of %zu)\n",
                static_cast<long long>(variables), median(values), values.size());
  }
  return 0;
}
