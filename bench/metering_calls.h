// The calls that metering's cost is measured on (metering_overhead times
// them, call_instructions counts their instructions): the generator's random
// 3-SAT challenges, and a tiny challenge with a call-heavy hyperparameter text.
#pragma once

#include "challenges/satisfiability/generate_instance.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zelk::bench {

// At 4.2 clauses per variable: most are hard or unsatisfiable, so the search
// mostly runs to its flip limit.
inline zelk_challenges::satisfiability::Challenge random_3sat(uint64_t variables, uint64_t seed) {
  uint8_t bytes[32] = {};
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(seed >> (8 * i));
  }
  return zelk_challenges::satisfiability::generate_instance(bytes, {variables, 4200});
}

// 3,000 keys, each with an object of numbers, strings, literals and nested
// arrays: about 100 bytes and 15 values per key. Reading it makes many small
// calls of ours, each ending in a commit.
inline std::string call_heavy_text() {
  std::string text = "{";
  for (int key = 0; key < 3000; ++key) {
    char entry[160];
    std::snprintf(entry, sizeof entry,
                  "%s\"key%04d\": {\"weight\": %d.25, \"flags\": [true, false, null], "
                  "\"name\": \"value %d\", \"inner\": {\"depth\": [1, [2, [-3e2]]]}}",
                  key == 0 ? "" : ", ", key, key, key);
    text += entry;
  }
  return text + "}";
}

// The call-heavy call's challenge.
constexpr uint64_t kCallHeavyVariables = 20;

} // namespace zelk::bench
