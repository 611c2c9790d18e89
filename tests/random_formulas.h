// Random 3-SAT formulas for tests, drawn from the caller's stream so a test
// fixes them with its seed. Each literal's variable is uniform over 1..n and
// its sign a fair coin.
#pragma once

#include "challenge_data.h"

#include <cstdint>
#include <random>
#include <vector>

namespace zelk::test {

// m clauses, nothing planted: near 4.2 clauses per variable most are
// unsatisfiable, so the search runs to its flip limit.
inline host::ChallengeData random_3sat(uint64_t n, uint64_t m, std::mt19937& random) {
  host::ChallengeData data;
  data.num_variables = n;
  for (uint64_t c = 0; c < m; ++c) {
    std::vector<int32_t> clause;
    for (int j = 0; j < 3; ++j) {
      const auto variable = static_cast<int32_t>(random() % n) + 1;
      clause.push_back((random() & 1) != 0 ? variable : -variable);
    }
    data.clauses.push_back(clause);
  }
  return data;
}

// m clauses, each satisfied by a hidden assignment drawn first: the formula
// is satisfiable, and the search finds it quickly below 4 clauses per
// variable.
inline host::ChallengeData planted_3sat(uint64_t n, uint64_t m, std::mt19937& random) {
  std::vector<bool> hidden(n);
  for (uint64_t v = 0; v < n; ++v) {
    hidden[v] = (random() & 1) != 0;
  }
  host::ChallengeData data;
  data.num_variables = n;
  while (data.clauses.size() < m) {
    std::vector<int32_t> clause;
    bool satisfied = false;
    for (int j = 0; j < 3; ++j) {
      const auto v = static_cast<int32_t>(random() % n);
      const bool positive = (random() & 1) != 0;
      satisfied = satisfied || positive == hidden[v];
      clause.push_back(positive ? v + 1 : -(v + 1));
    }
    if (satisfied) {
      data.clauses.push_back(clause);
    }
  }
  return data;
}

} // namespace zelk::test
