// Clauses per second of generate_instance at the largest track in use,
// 1,000,000 variables at 4.267 clauses per variable, unmetered (the sources
// are linked in directly). Releasing the Challenge is not timed. The peak
// that the memory counters saw is reported beside the process's peak
// resident size.
#include "challenges/satisfiability/generate_instance.h"
#include "metering/runtime/runtime.h"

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

BENCHMARK(BM_GenerateInstance)->Args({1000000, 4267})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
