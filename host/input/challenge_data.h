// Host-side challenges: plain C++ values, and the records that lend them to
// a plug-in in the ABI's layout.
#pragma once

#include "zelk/plugin.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zelk::host {

using Seed = std::array<uint8_t, 32>;

// A challenge as nested values, for building one in code.
struct ChallengeData {
  std::vector<std::vector<int32_t>> clauses;
  Seed seed{};
  uint64_t num_variables = 0;
};

// Clauses as a reader collects them, every literal in one block: clause c
// runs from ends[c - 1] (0 for the first) to ends[c].
struct FlatClauses {
  std::vector<int32_t> literals;
  std::vector<uint64_t> ends;
  // The capacity the clause list reports, when it is above the clause count.
  uint64_t list_capacity = 0;

  void add(int32_t literal) { literals.push_back(literal); }
  void end_clause() { ends.push_back(literals.size()); }
  // Literals added since the last end_clause.
  bool clause_open() const { return literals.size() != (ends.empty() ? 0 : ends.back()); }
};

// A challenge as the host keeps it and lends it to a plug-in: one block of
// literals and one ABI record per clause pointing into it, so a challenge
// costs no storage per clause. Each clause's capacity is its length; the
// list's is its length unless FlatClauses::list_capacity says more. Empty
// arrays carry a placeholder pointer, as the ABI requires.
class ChallengeRecord {
public:
  explicit ChallengeRecord(const ChallengeData& data);
  ChallengeRecord(FlatClauses clauses, const Seed& seed, uint64_t num_variables);
  // The records stay where they are: only the blocks change hands.
  ChallengeRecord(ChallengeRecord&& other) noexcept;
  ChallengeRecord& operator=(ChallengeRecord&&) = delete;

  const zelk_challenge* get() const { return &record_; }
  void set_seed(const Seed& seed);

private:
  std::vector<int32_t> literals_;
  std::vector<zelk_clause> clauses_;
  zelk_challenge record_{};
};

} // namespace zelk::host
