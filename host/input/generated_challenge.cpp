#include "generated_challenge.h"

#include "challenges/satisfiability/generate_instance.h"
#include "challenges/satisfiability/track_text.h"
#include "free_memory.h"
#include "untrusted_text.h"
#include "usage_error.h"

#include <algorithm>
#include <cstdio>

namespace zelk::host {
namespace {

namespace sat = zelk_challenges::satisfiability;

// What is held per clause at the peak, while the generator's clauses are
// copied into one flat block: the generator's 24-byte clause record and its
// 12 bytes of literals, which the system allocator serves from a 32-byte
// chunk, beside the copy's 12 bytes of literals and 8-byte clause end. (The
// generator's own peak, with its 12-byte literal table, is lower.)
constexpr uint64_t kBytesPerClause = 24 + 32 + 12 + 8;

void check_variables(const sat::Track& track) {
  if (!sat::variables_in_range(track.num_variables)) {
    throw UsageError("--track: num_variables=" + std::to_string(track.num_variables) +
                     " cannot be generated: the low 32 bits of num_variables, read as a signed "
                     "number, must be 1 to 2147483646 (here " +
                     std::to_string(sat::variable_bound(track.num_variables)) + ")");
  }
}

std::string gigabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

// Decided before anything is reserved, so an impossible track is an error
// message, not an exhausted machine.
void check_memory(const sat::Track& track) {
  const uint64_t clauses = sat::clause_count(track);
  const uint64_t memory = available_memory();
  if (clauses > memory / kBytesPerClause) {
    const double needed = static_cast<double>(clauses) * kBytesPerClause;
    throw UsageError("--track: " + std::to_string(clauses) + " clauses would need about " +
                     gigabytes(needed) + ", more than the " +
                     gigabytes(static_cast<double>(memory)) + " of memory this machine has free");
  }
}

// The generator's clauses in one flat block, keeping the clause list's
// capacity.
FlatClauses flat_clauses(const sat::Challenge& generated) {
  const zelk_clause_list& list = generated.record().clauses;
  FlatClauses flat;
  flat.list_capacity = list.capacity;
  flat.ends.reserve(list.length);
  uint64_t literals = 0;
  for (uint64_t c = 0; c < list.length; ++c) {
    literals += list.data[c].length;
  }
  flat.literals.reserve(literals);
  for (uint64_t c = 0; c < list.length; ++c) {
    const zelk_clause& clause = list.data[c];
    flat.literals.insert(flat.literals.end(), clause.data, clause.data + clause.length);
    flat.end_clause();
  }
  return flat;
}

} // namespace

sat::Track checked_track(std::string_view track_text) {
  const sat::TrackTextResult parsed = sat::parse_track(track_text);
  if (!parsed.ok()) {
    throw UsageError("--track: " + escaped(parsed.error()));
  }
  const sat::Track& track = parsed.track();
  check_variables(track);
  check_memory(track);
  return track;
}

GeneratedChallenge generate_challenge(std::string_view track_text, const Seed& seed) {
  const sat::Track track = checked_track(track_text);
  GeneratedChallenge generated{generate_checked(track, seed),
                               std::string(sat::format_track(track).view())};
  return_free_memory();
  return generated;
}

ChallengeRecord generate_checked(const sat::Track& track, const Seed& seed) {
  uint8_t bytes[32];
  std::copy(seed.begin(), seed.end(), bytes);
  // The generator's own challenge lives to the end of this statement only.
  FlatClauses clauses = flat_clauses(sat::generate_instance(bytes, track));
  return ChallengeRecord(std::move(clauses), seed, track.num_variables);
}

} // namespace zelk::host
