// The records of the satisfiability challenge library: what crosses the
// plug-in boundary (Challenge, Solution) and what the generator reads
// (Track). Challenge and Solution are laid out exactly like their C records
// in zelk/plugin.h, so a plug-in can be handed one by reference.
//
// Literal convention: a literal is a nonzero int32_t whose magnitude is a
// variable number from 1 to num_variables and whose sign is the polarity.
// Per-variable arrays are indexed by variable number minus 1.
#pragma once

#include "support/array.h"
#include "zelk/plugin.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelk_challenges::satisfiability {

// ---- Records ----------------------------------------------------------------

// One formula in conjunctive normal form with its seed and variable count.
// Owns its clauses; moves, never copies.
struct Challenge {
  zelk::support::Array<zelk::support::Array<int32_t>> clauses;
  uint8_t seed[32];
  uint64_t num_variables;

  // The same bytes seen as the boundary record, for handing to a plug-in.
  // Valid while this Challenge is alive and unchanged.
  const zelk_challenge& record() const { return *reinterpret_cast<const zelk_challenge*>(this); }
};

// A truth value per variable (0 false, 1 true); element i is variable i + 1.
struct Solution {
  zelk::support::Array<uint8_t> assignment;

  const zelk_solution& record() const { return *reinterpret_cast<const zelk_solution*>(this); }
};

// The difficulty parameters of generate_instance.
struct Track {
  uint64_t num_variables;
  uint32_t clause_ratio_permille; // clauses per 1000 variables

  friend bool operator==(const Track&, const Track&) = default;
};

// What a solve produced, as a named-field record. Nothing in this system
// builds or reads one; the fields say what such a record would carry.
struct SolutionData {
  Solution solution;
  uint64_t fuel_consumed;
  uint64_t runtime_signature;
};

// ---- Text forms ---------------------------------------------------------------
// What a structured-text reader reports when its input has the wrong shape.

inline constexpr std::string_view kTrackExpectation = "a string of the form 'key=value,key=value'";
inline constexpr std::string_view kSolutionExpectation =
    "Expected a base64-encoded string of a compressed, binary-serialised Solution.";
inline constexpr std::string_view kSolutionDataExpectation = "struct SolutionData";
inline constexpr std::string_view kChallengeExpectation = "struct Challenge";
inline constexpr std::string_view kFieldNameExpectation = "field identifier";

// ---- Boundary layout ------------------------------------------------------------
// record() reinterprets the bytes, so every word must sit where the C record
// expects it. Array is {capacity, data, length} like the C arrays.

static_assert(sizeof(zelk::support::Array<int32_t>) == sizeof(zelk_clause));
static_assert(sizeof(zelk::support::Array<zelk::support::Array<int32_t>>) ==
              sizeof(zelk_clause_list));
static_assert(sizeof(zelk::support::Array<uint8_t>) == sizeof(zelk_assignment));

static_assert(sizeof(Challenge) == sizeof(zelk_challenge));
static_assert(alignof(Challenge) == alignof(zelk_challenge));
static_assert(offsetof(Challenge, clauses) == offsetof(zelk_challenge, clauses));
static_assert(offsetof(Challenge, seed) == offsetof(zelk_challenge, seed));
static_assert(offsetof(Challenge, num_variables) == offsetof(zelk_challenge, num_variables));

static_assert(sizeof(Solution) == sizeof(zelk_solution));
static_assert(offsetof(Solution, assignment) == offsetof(zelk_solution, assignment));

} // namespace zelk_challenges::satisfiability
