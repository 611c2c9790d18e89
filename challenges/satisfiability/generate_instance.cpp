#include "generate_instance.h"

#include "instance_rng.h"
#include "range_sampler.h"
#include "support/fault.h"

#include <cmath>
#include <utility>

namespace zelk_challenges::satisfiability {
namespace {

using zelk::support::Array;
using zelk::support::Place;

constexpr uint64_t kLiteralsPerClause = 3;
// The clause list is reserved once, never below the array's own minimum.
constexpr uint64_t kMinimumClauseListCapacity = 4;

// Variable numbers 1 to V, V the low 32 bits of num_variables read as signed.
// V + 1 wraps like the 32-bit sum it is, so V = 2^31 - 1 is refused with the
// non-positive values.
RangeSampler variable_sampler(uint64_t num_variables, Place place) {
  const auto v = static_cast<uint32_t>(num_variables);
  return RangeSampler(1, static_cast<int32_t>(v + 1), place);
}

void check_table_shape(uint64_t num_clauses, Place place) {
  const uint64_t rows = num_clauses > 1 ? num_clauses : 1;
  if (rows > static_cast<uint64_t>(INT64_MAX) / kLiteralsPerClause) [[unlikely]] {
    zelk::support::raise_fault_formatted(place, "table shape too large: %llu rows of %llu literals",
                                         static_cast<unsigned long long>(num_clauses),
                                         static_cast<unsigned long long>(kLiteralsPerClause));
  }
}

// The variable table, row-major, reserved once at its final size.
Array<int32_t> draw_variables(XoshiroRng& rng, const RangeSampler& sampler, uint64_t entries) {
  Array<int32_t> variables = Array<int32_t>::with_capacity(entries);
  for (uint64_t i = 0; i < entries; ++i) {
    variables.push(sampler.draw(rng));
  }
  return variables;
}

// Draws the sign table and multiplies it into `table` in place; the sign
// table is released on return, before the clauses are built.
void apply_signs(XoshiroRng& rng, Array<int32_t>& table) {
  const uint64_t entries = table.size();
  Array<int32_t> signs = Array<int32_t>::with_capacity(entries);
  for (uint64_t i = 0; i < entries; ++i) {
    signs.push(draw_sign(rng));
  }
  for (uint64_t i = 0; i < entries; ++i) {
    table.unchecked(i) *= signs.unchecked(i); // |v| <= 2^31 - 2: no overflow
  }
}

// One clause of exactly three literals per row of the literal table.
Array<Array<int32_t>> clauses_from_rows(const Array<int32_t>& literals, uint64_t num_clauses) {
  const uint64_t capacity =
      num_clauses > kMinimumClauseListCapacity ? num_clauses : kMinimumClauseListCapacity;
  Array<Array<int32_t>> clauses = Array<Array<int32_t>>::with_capacity(capacity);
  const int32_t* row = literals.data();
  for (uint64_t i = 0; i < num_clauses; ++i, row += kLiteralsPerClause) {
    Array<int32_t> clause = Array<int32_t>::with_capacity(kLiteralsPerClause);
    clause.push(row[0]);
    clause.push(row[1]);
    clause.push(row[2]);
    clauses.push(std::move(clause));
  }
  return clauses;
}

// The literal table lives until the clause list that is built from it is
// complete, so it is released last. No clauses: nothing is reserved at all.
Array<Array<int32_t>> draw_clauses(XoshiroRng& rng, const RangeSampler& sampler,
                                   uint64_t num_clauses) {
  if (num_clauses == 0) {
    return {};
  }
  Array<int32_t> literals = draw_variables(rng, sampler, kLiteralsPerClause * num_clauses);
  apply_signs(rng, literals);
  return clauses_from_rows(literals, num_clauses);
}

} // namespace

int32_t variable_bound(uint64_t num_variables) {
  return static_cast<int32_t>(static_cast<uint32_t>(num_variables));
}

bool variables_in_range(uint64_t num_variables) {
  const int32_t v = variable_bound(num_variables);
  return v >= 1 && v <= INT32_MAX - 1;
}

uint64_t clause_count(const Track& track) {
  // Each step rounds to double exactly as written: the product, then the
  // quotient, then the floor.
  const double product =
      static_cast<double>(track.num_variables) * static_cast<double>(track.clause_ratio_permille);
  const double clauses = std::floor(product / 1000.0);
  constexpr double kTwoTo64 = 18446744073709551616.0;
  return clauses >= kTwoTo64 ? UINT64_MAX : static_cast<uint64_t>(clauses);
}

Challenge generate_instance(const uint8_t (&seed)[32], const Track& track) {
  const Place place = Place::here();
  XoshiroRng rng = derive_instance_rng(seed);
  const RangeSampler sampler = variable_sampler(track.num_variables, place);
  const uint64_t num_clauses = clause_count(track);
  check_table_shape(num_clauses, place);

  Challenge challenge{draw_clauses(rng, sampler, num_clauses), {}, track.num_variables};
  for (int i = 0; i < 32; ++i) {
    challenge.seed[i] = seed[i];
  }
  return challenge;
}

} // namespace zelk_challenges::satisfiability
