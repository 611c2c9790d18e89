// The figures of one call that a bench summary is made of, taken from the
// call's report: the same figures serve a live bench and a merge of saved
// ones, so both summarise alike.
#pragma once

#include "solve_report.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelk::host::bench {

// Every outcome, in the order summaries list them.
inline constexpr std::array<Outcome, kOutcomeCount> kAllOutcomes = {
    Outcome::kSolved,  Outcome::kUnsolved,    Outcome::kError,   Outcome::kOutOfFuel,
    Outcome::kTimeout, Outcome::kMemoryLimit, Outcome::kSandbox, Outcome::kCrashed};

struct SeedFigures {
  uint64_t seed = 0;
  Outcome outcome = Outcome::kCrashed;
  std::optional<int64_t> fuel_used;   // absent when the call could not tell
  std::optional<int64_t> peak_memory; // bytes
  double seconds = 0;
  std::optional<double> cpu_seconds;
  std::optional<int64_t> max_rss; // bytes
  uint64_t instance = 0;          // index into the plan's instances
};

SeedFigures figures_of(const SolveReport& report, uint64_t seed, uint64_t instance);

// The outcome named `name` ("solved", "out_of_fuel", ...), if any.
std::optional<Outcome> outcome_named(std::string_view name);

} // namespace zelk::host::bench
