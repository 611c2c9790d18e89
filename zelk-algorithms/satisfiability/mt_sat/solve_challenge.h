// solve_challenge: the mt_sat solver. Reports an all-false assignment at
// once, simplifies a private copy of the formula by unit propagation, then
// runs a WalkSAT-style local search keyed from the challenge's seed, and
// reports the satisfying assignment it finds.
#pragma once

#include "support/json/json_value.h"
#include "zelk/plugin.h"

#include <cstdint>
#include <optional>

namespace zelk_algorithms::satisfiability::mt_sat {

using HyperparameterMap = zelk::support::json::Object;

// The word the search's stream is keyed from: bytes 0-7 of the seed,
// little-endian.
inline uint64_t seed_word(const zelk_challenge& challenge) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) {
    word = word << 8 | challenge.seed[i];
  }
  return word;
}

// Always returns success; whatever goes wrong (a literal outside the
// variable range, an impossible size) raises a fault. The solver has no
// hyperparameters and never reads the map.
zelk_error_value solve_challenge(const zelk_challenge& challenge, void* context,
                                 const void* const* table,
                                 const std::optional<HyperparameterMap>& hyperparameters);

// Writes the module's help line to standard output.
void help();

} // namespace zelk_algorithms::satisfiability::mt_sat
