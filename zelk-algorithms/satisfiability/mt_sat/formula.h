// The solver's forced flags and literal arithmetic.
#pragma once

#include "support/array.h"

#include <cstdint>

namespace zelk_algorithms::satisfiability::mt_sat {

using Flags = zelk::support::Array<uint8_t>; // one Boolean byte per variable

// Literal arithmetic wraps like two's complement, so the most negative
// literal is its own negation and its magnitude stays negative: no literal
// value is undefined behaviour.
inline int32_t negated(int32_t literal) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(literal));
}

// |l| - 1 in signed 32-bit arithmetic, widened with its sign: a literal of 0
// gives the largest 64-bit index, which no variable count admits.
inline uint64_t variable_index(int32_t literal) {
  const uint32_t magnitude =
      literal < 0 ? 0u - static_cast<uint32_t>(literal) : static_cast<uint32_t>(literal);
  const int32_t index = static_cast<int32_t>(magnitude - 1u);
  return static_cast<uint64_t>(static_cast<int64_t>(index));
}

} // namespace zelk_algorithms::satisfiability::mt_sat
