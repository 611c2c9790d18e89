/*
 * Lays a challenge out as the ABI wants it: one block of literals, one record per clause pointing
 * into that block, and a top record pointing at the clause records. Nested clauses are first
 * flattened, then take the same path as those a reader collected.
 */
#include "challenge_data.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zelk::host {
namespace {

// An aligned non-null address, 4 for int32_t, that must not be dereferenced.
template <class T>
T* placeholder() {
  return reinterpret_cast<T*>(alignof(T));
}

FlatClauses flat_clauses(const ChallengeData& data) {
  FlatClauses flat;
  uint64_t literals = 0;
  for (const std::vector<int32_t>& clause : data.clauses) {
    literals += clause.size();
  }
  flat.literals.reserve(literals);
  flat.ends.reserve(data.clauses.size());
  for (const std::vector<int32_t>& clause : data.clauses) {
    flat.literals.insert(flat.literals.end(), clause.begin(), clause.end());
    flat.end_clause();
  }
  return flat;
}

} // namespace

ChallengeRecord::ChallengeRecord(const ChallengeData& data)
    : ChallengeRecord(flat_clauses(data), data.seed, data.num_variables) {}

ChallengeRecord::ChallengeRecord(FlatClauses clauses, const Seed& seed, uint64_t num_variables)
    : literals_(std::move(clauses.literals)) {
  const uint64_t count = clauses.ends.size();
  const uint64_t capacity = std::max(count, clauses.list_capacity);
  clauses_.reserve(capacity);
  uint64_t begin = 0;
  // Ends {2, 5} give a clause of length 2 at literal 0 and one of length 3 at literal 2.
  for (const uint64_t end : clauses.ends) {
    const uint64_t length = end - begin;
    int32_t* literals = length == 0 ? placeholder<int32_t>() : literals_.data() + begin;
    clauses_.push_back(zelk_clause{length, literals, length});
    begin = end;
  }
  clauses_.resize(capacity); // unused records, for a list reserved ahead
  record_.clauses = zelk_clause_list{
      clauses_.size(), clauses_.empty() ? placeholder<zelk_clause>() : clauses_.data(), count};
  set_seed(seed);
  record_.num_variables = num_variables;
}

// Moved vectors keep their heap blocks, so the pointers in the copied records stay right.
ChallengeRecord::ChallengeRecord(ChallengeRecord&& other) noexcept
    : literals_(std::move(other.literals_)), clauses_(std::move(other.clauses_)),
      record_(std::exchange(other.record_, zelk_challenge{})) {}

void ChallengeRecord::set_seed(const Seed& seed) {
  std::memcpy(record_.seed, seed.data(), sizeof record_.seed);
}

} // namespace zelk::host
