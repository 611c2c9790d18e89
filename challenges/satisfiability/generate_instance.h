// generate_instance: a random 3-satisfiability Challenge from a 32-byte seed
// and a Track. The result is a pure function of both, so the order and kind
// of every draw are fixed: all 3 x num_clauses variable numbers first, row by
// row, then all their signs in the same order. Nothing is planted, tested,
// sorted or deduplicated.
//
// Faults (nothing is returned; whatever was reserved is released):
//   - the low 32 bits of num_variables, as a signed V, outside 1 to 2^31 - 2:
//     the empty-range fault of the variable sampler;
//   - 3 x max(num_clauses, 1) above 2^63 - 1: the table shape is too large;
//   - 12 x num_clauses bytes beyond the largest reservable size: capacity
//     overflow.
#pragma once

#include "challenge.h"

#include <cstdint>

namespace zelk_challenges::satisfiability {

// The caller owns the result. Its seed is a copy of `seed`, its
// num_variables that of the track, all 64 bits.
Challenge generate_instance(const uint8_t (&seed)[32], const Track& track);

// The first fault above, for callers that refuse a track before
// generating (the other two need more memory than any machine has, which
// such callers check for themselves).
//
// V: variables are drawn from 1 to the low 32 bits of num_variables, read
// as a signed number.
int32_t variable_bound(uint64_t num_variables);
// V from 1 to 2^31 - 2.
bool variables_in_range(uint64_t num_variables);

// floor(num_variables x clause_ratio_permille / 1000) in double precision,
// saturating at 2^64 - 1: exact whenever the product is below 2^53.
uint64_t clause_count(const Track& track);

} // namespace zelk_challenges::satisfiability
