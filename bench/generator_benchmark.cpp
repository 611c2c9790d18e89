// Clauses per second of generate_instance at the largest track in use,
// 1,000,000 variables at 4.267 clauses per variable: unmetered (the sources
// are linked in directly; releasing the Challenge is not timed) and metered
// (inside a plug-in that only generates, release included). The peak that
// the memory counters saw is reported beside the process's peak resident
// size.
#include "call.h"
#include "challenges/satisfiability/generate_instance.h"
#include "metering/runtime/runtime.h"
#include "plugin_library.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>

namespace {

using zelk_challenges::satisfiability::Challenge;
using zelk_challenges::satisfiability::generate_instance;
using zelk_challenges::satisfiability::Track;

double max_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0; // ru_maxrss is in KiB
}

void BM_GenerateInstance(benchmark::State& state) {
  const Track track{static_cast<uint64_t>(state.range(0)), static_cast<uint32_t>(state.range(1))};
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) {
    seed[i] = static_cast<uint8_t>(i);
  }
  uint64_t clauses = 0;
  int64_t counted_peak = 0;
  for (auto _ : state) {
    __curr_memory_usage = 0;
    __max_memory_usage = 0;
    Challenge challenge = generate_instance(seed, track);
    benchmark::DoNotOptimize(challenge.clauses.data());
    clauses += challenge.clauses.size();
    counted_peak = __max_memory_usage;
    state.PauseTiming();
    challenge = Challenge{};
    state.ResumeTiming();
  }
  state.counters["clauses_per_second"] =
      benchmark::Counter(static_cast<double>(clauses), benchmark::Counter::kIsRate);
  state.counters["counted_peak_bytes"] = static_cast<double>(counted_peak);
  state.counters["max_rss_bytes"] = max_resident_bytes();
}

BENCHMARK(BM_GenerateInstance)->Args({1000000, 4267})->Iterations(5)->Unit(benchmark::kMillisecond);

// The same track through the metered generator plug-in, which uses 4267.
void BM_GenerateInstanceMetered(benchmark::State& state) {
  static const zelk::host::PluginLibrary plugin =
      zelk::host::PluginLibrary::open(ZELK_GENERATOR_PLUGIN_PATH);
  zelk_challenge record{};
  record.clauses.data = reinterpret_cast<zelk_clause*>(alignof(zelk_clause));
  for (int i = 0; i < 32; ++i) {
    record.seed[i] = static_cast<uint8_t>(i);
  }
  record.num_variables = static_cast<uint64_t>(state.range(0));
  const uint64_t clauses_per_call =
      zelk_challenges::satisfiability::clause_count(Track{record.num_variables, 4267});
  constexpr int64_t kBudget = int64_t{1} << 62;
  uint64_t clauses = 0;
  int64_t fuel_per_call = 0;
  for (auto _ : state) {
    zelk::host::CallOptions options;
    options.fuel = kBudget;
    const zelk::host::CallOutcome outcome = zelk::host::call_plugin(plugin, record, options);
    if (outcome.error) {
      state.SkipWithError(outcome.error->c_str());
      break;
    }
    clauses += clauses_per_call;
    fuel_per_call = kBudget - outcome.after.fuel_remaining;
  }
  state.counters["clauses_per_second"] =
      benchmark::Counter(static_cast<double>(clauses), benchmark::Counter::kIsRate);
  state.counters["fuel_per_clause"] =
      static_cast<double>(fuel_per_call) / static_cast<double>(clauses_per_call);
}

BENCHMARK(BM_GenerateInstanceMetered)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
