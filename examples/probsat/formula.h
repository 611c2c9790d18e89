// A challenge's formula in flat arrays: every clause's literals one after
// another, and for every literal the clauses it occurs in. Built once per
// call from the host's records, which are checked on the way in.
#pragma once

#include <zelk/plugin.h>
#include <zelk/support/array.h>

#include <cstdint>

namespace probsat {

using zelk::support::Array;

// Variables are numbered from 0 here (literal l names variable |l| - 1); a
// literal's index is 2 * variable, plus 1 when it is negative.
inline uint64_t literal_index(uint64_t variable, bool negative) {
  return 2 * variable + (negative ? 1 : 0);
}

struct Formula {
  uint64_t num_variables = 0;
  // Clause c is literals[clause_start[c] .. clause_start[c + 1]).
  Array<int32_t> literals;
  Array<uint64_t> clause_start;
  // The clauses that literal index i occurs in are
  // occurrences[occurrence_start[i] .. occurrence_start[i + 1]).
  Array<uint64_t> occurrence_start;
  Array<uint64_t> occurrences;
  bool has_empty_clause = false;

  uint64_t num_clauses() const { return clause_start.size() - 1; }
};

// The variable a literal names, from 0. The magnitude is taken without
// overflow, so the most negative literal is simply out of range.
inline uint64_t variable_of(int32_t literal) {
  const uint32_t magnitude =
      literal < 0 ? 0u - static_cast<uint32_t>(literal) : static_cast<uint32_t>(literal);
  return static_cast<uint64_t>(magnitude) - 1;
}

// Faults on a malformed record, a literal 0 and a literal naming a variable
// past num_variables.
Formula read_formula(const zelk_challenge& challenge);

} // namespace probsat
