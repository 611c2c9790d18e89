/*
 * Lends C++ challenge values to the plug-in ABI as records, and checks assignments against them. A
 * record points into the caller's vectors and copies no literals. The ChallengeData overload of
 * the check builds such a record and hands it to the overload that does the work.
 */
#include "challenge_data.h"

#include <cstdlib>
#include <cstring>

namespace zelk::host {
namespace {

// A non-null, aligned address that must never be read; the zero length stored beside it keeps
// readers away.
template <class T>
T* placeholder() {
  return reinterpret_cast<T*>(alignof(T));
}

} // namespace

ChallengeRecord::ChallengeRecord(const ChallengeData& data) {
  clauses_.reserve(data.clauses.size());
  for (const std::vector<int32_t>& clause : data.clauses) {
    int32_t* literals =
        clause.empty() ? placeholder<int32_t>() : const_cast<int32_t*>(clause.data());
    clauses_.push_back(zelk_clause{clause.size(), literals, clause.size()});
  }
  record_.clauses = zelk_clause_list{
      clauses_.size(), clauses_.empty() ? placeholder<zelk_clause>() : clauses_.data(),
      clauses_.size()};
  std::memcpy(record_.seed, data.seed.data(), sizeof record_.seed);
  record_.num_variables = data.num_variables;
}

bool satisfies(const ChallengeData& challenge, const std::vector<uint8_t>& assignment) {
  const ChallengeRecord record(challenge);
  return satisfies(*record.get(), assignment);
}

// With no clauses the result is true; an empty clause makes it false.
bool satisfies(const zelk_challenge& challenge, const std::vector<uint8_t>& assignment) {
  if (assignment.size() != challenge.num_variables) {
    return false;
  }
  for (uint64_t c = 0; c < challenge.clauses.length; ++c) {
    const zelk_clause& clause = challenge.clauses.data[c];
    bool satisfied = false;
    for (uint64_t i = 0; i < clause.length && !satisfied; ++i) {
      const int32_t literal = clause.data[i];
      // Widened before negating, because -INT32_MIN does not fit in 32 bits. Literal -3 gives
      // variable 3 and holds when assignment[2] is 0; literal 0 gives variable 0 and never holds.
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
