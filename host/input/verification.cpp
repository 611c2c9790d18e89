/*
 * Checks an assignment clause by clause, stopping at the first clause with no true literal; an
 * empty clause therefore fails the whole assignment.
 */
#include "verification.h"

namespace zelk::host {

bool satisfies(const ChallengeData& challenge, const std::vector<uint8_t>& assignment) {
  const ChallengeRecord record(challenge);
  return satisfies(*record.get(), assignment);
}

bool satisfies(const zelk_challenge& challenge, const std::vector<uint8_t>& assignment) {
  if (assignment.size() != challenge.num_variables) {
    return false;
  }
  for (uint64_t c = 0; c < challenge.clauses.length; ++c) {
    const zelk_clause& clause = challenge.clauses.data[c];
    bool satisfied = false;
    for (uint64_t i = 0; i < clause.length && !satisfied; ++i) {
      const int32_t literal = clause.data[i];
      // Widened before negating, because -INT32_MIN does not fit in 32 bits. A literal of 0 gives
      // variable 0, which the range test below refuses.
      const uint64_t variable = literal < 0 ? -static_cast<int64_t>(literal) : literal;
      satisfied = variable >= 1 && variable <= assignment.size() &&
                  (assignment[variable - 1] != 0) == (literal > 0);
    }
    if (!satisfied) {
      return false;
    }
  }
  return true;
}

} // namespace zelk::host
