// The figures of one call that a bench summary is made of, read from the
// call's JSON object: the same reading serves a live bench and a merge of
// saved ones, so both summarise alike.
#pragma once

#include "host/lib/solve_report.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace zelk::host::bench {

// Every outcome, in the order summaries list them.
inline constexpr std::array<Outcome, 5> kAllOutcomes = {
    Outcome::kSolved, Outcome::kUnsolved, Outcome::kError, Outcome::kOutOfFuel, Outcome::kCrashed};

struct SeedFigures {
  uint64_t seed = 0;
  Outcome outcome = Outcome::kCrashed;
  std::optional<int64_t> fuel_used;   // absent when the call could not tell
  std::optional<int64_t> peak_memory; // bytes
  double seconds = 0;
};

// Reads `seed`, `outcome`, `fuel_used`, `memory.peak` and `seconds`. Throws
// std::invalid_argument saying which key is missing or of the wrong kind.
SeedFigures read_seed_figures(const nlohmann::ordered_json& object);

// The outcome named `name` ("solved", "out_of_fuel", ...), if any.
std::optional<Outcome> outcome_named(std::string_view name);

} // namespace zelk::host::bench
