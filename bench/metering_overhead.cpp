// What metering costs: the metered plug-in's time over the unmetered one's,
// both built from the same sources and loaded side by side, on the same
// calls. Two kinds of call:
//   - solver: plain random 3-SAT challenges from the generator (4.2 clauses
//     per variable) of 1,000, 20,000 and 200,000 variables, where the time
//     goes to the local search;
//   - call-heavy: a tiny challenge with a hyperparameter text of 3,000 keys
//     with nested values, where the time goes to reading the text, code that
//     makes many small calls (each ends in a commit).
// Each repetition runs every call on both plug-ins, alternating which goes
// first, so drift in the machine's speed falls on both alike; the figure is
// the median ratio over the repetitions. A call is timed by the processor
// time of the calling thread (it runs there, in this process), so the time a
// shared machine gives to other work does not count. Reported, never
// asserted.
//
//   bench/metering_overhead [--metered=PLUGIN --unmetered=PLUGIN] [google-benchmark flags]
//
// The two plug-ins default to this build's; naming others compares, say,
// an older build's pair on the same calls.
#include "bench/metering_calls.h"
#include "call.h"
#include "plugin_library.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using zelk::bench::call_heavy_text;
using zelk::bench::random_3sat;
using zelk::host::CallOptions;
using zelk::host::Globals;
using zelk::host::PluginLibrary;
using zelk_challenges::satisfiability::Challenge;

std::string metered_path = ZELK_METERED_PLUGIN_PATH;
std::string unmetered_path = ZELK_UNMETERED_PLUGIN_PATH;

struct Plugins {
  PluginLibrary metered = PluginLibrary::open(metered_path);
  PluginLibrary unmetered = PluginLibrary::open(unmetered_path);
  Globals metered_at_load = metered.read_globals();
  Globals unmetered_at_load = unmetered.read_globals();
};

Plugins& plugins() {
  static Plugins loaded;
  return loaded;
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Processor seconds for one call, started from the globals the plug-in had
// at load (the allocator's path depends on the peak it starts from).
// `reports` receives the number of assignments reported.
double timed_call(const PluginLibrary& plugin, const Globals& at_load,
                  const zelk_challenge& challenge, const CallOptions& options, size_t& reports) {
  plugin.write_globals(at_load);
  const double start = thread_seconds();
  const zelk::host::CallOutcome outcome = zelk::host::call_plugin(plugin, challenge, options);
  const double stop = thread_seconds();
  reports = outcome.reports.size();
  return stop - start;
}

// Per case, the ratio of each repetition, for the summary.
std::map<std::string, std::vector<double>>& ratios() {
  static std::map<std::string, std::vector<double>> by_case;
  return by_case;
}

// One repetition: `calls` rounds of every challenge on both plug-ins, the
// order alternating from call to call.
void run_interleaved(benchmark::State& state, const std::string& name,
                     const std::vector<Challenge>& challenges, const CallOptions& options,
                     int calls) {
  Plugins& loaded = plugins();
  double metered_seconds = 0;
  double unmetered_seconds = 0;
  static int repetition = 0;
  bool metered_first = repetition++ % 2 == 0;
  for (auto _ : state) {
    for (int round = 0; round < calls; ++round) {
      for (const Challenge& challenge : challenges) {
        size_t metered_reports = 0;
        size_t unmetered_reports = 0;
        for (int turn = 0; turn < 2; ++turn) {
          if ((turn == 0) == metered_first) {
            metered_seconds += timed_call(loaded.metered, loaded.metered_at_load,
                                          challenge.record(), options, metered_reports);
          } else {
            unmetered_seconds += timed_call(loaded.unmetered, loaded.unmetered_at_load,
                                            challenge.record(), options, unmetered_reports);
          }
        }
        metered_first = !metered_first;
        if (metered_reports != unmetered_reports) {
          state.SkipWithError("the two builds reported differently");
          return;
        }
      }
    }
    state.SetIterationTime(metered_seconds + unmetered_seconds);
  }
  const double ratio = metered_seconds / unmetered_seconds;
  ratios()[name].push_back(ratio);
  const double per_call = 1e3 / static_cast<double>(challenges.size() * calls);
  state.counters["metered_ms"] = metered_seconds * per_call;
  state.counters["unmetered_ms"] = unmetered_seconds * per_call;
  state.counters["ratio"] = ratio;
}

void BM_Solver(benchmark::State& state) {
  const auto variables = static_cast<uint64_t>(state.range(0));
  // About the same search per repetition at every size.
  const uint64_t seeds = variables <= 1'000 ? 15 : variables <= 20'000 ? 3 : 1;
  std::vector<Challenge> challenges;
  for (uint64_t seed = 1; seed <= seeds; ++seed) {
    challenges.push_back(random_3sat(variables, seed));
  }
  CallOptions options;
  options.fuel = INT64_MAX / 2;
  char name[64];
  std::snprintf(name, sizeof name, "solver, %llu variables",
                static_cast<unsigned long long>(variables));
  run_interleaved(state, name, challenges, options, 1);
}

void BM_CallHeavy(benchmark::State& state) {
  std::vector<Challenge> challenges;
  challenges.push_back(random_3sat(zelk::bench::kCallHeavyVariables, 1));
  CallOptions options;
  options.fuel = INT64_MAX / 2;
  options.hyperparameters = call_heavy_text();
  run_interleaved(state, "call-heavy, 3,000-key hyperparameter text", challenges, options, 20);
}

BENCHMARK(BM_Solver)->Arg(1'000)->Arg(20'000)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_Solver)->Arg(200'000)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_CallHeavy)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Takes --metered=PATH and --unmetered=PATH out of the arguments, leaving
// the rest for Google Benchmark.
void take_plugin_flags(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--metered=", 10) == 0) {
      metered_path = argv[i] + 10;
    } else if (std::strncmp(argv[i], "--unmetered=", 12) == 0) {
      unmetered_path = argv[i] + 12;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
}

} // namespace

int main(int argc, char** argv) {
  take_plugin_flags(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, values] : ratios()) {
    std::printf("metering overhead, %s: %.3fx (median of %zu)\n", name.c_str(), median(values),
                values.size());
  }
  return 0;
}
