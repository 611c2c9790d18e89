// Host-side challenges: plain C++ values, and the records that lend them to
// a plug-in in the ABI's layout.
#pragma once

#include "zelk/plugin.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zelk::host {

using Seed = std::array<uint8_t, 32>;

struct ChallengeData {
  std::vector<std::vector<int32_t>> clauses;
  Seed seed{};
  uint64_t num_variables = 0;
};

// The ABI records of a ChallengeData, valid while both live and neither
// changes. Empty arrays carry a placeholder pointer, as the ABI requires.
class ChallengeRecord {
public:
  explicit ChallengeRecord(const ChallengeData& data);
  ChallengeRecord(const ChallengeRecord&) = delete;
  ChallengeRecord& operator=(const ChallengeRecord&) = delete;

  const zelk_challenge* get() const { return &record_; }

private:
  std::vector<zelk_clause> clauses_;
  zelk_challenge record_{};
};

// True when `assignment` has one value per variable and satisfies every
// clause (a literal outside 1..num_variables is never satisfied).
bool satisfies(const ChallengeData& challenge, const std::vector<uint8_t>& assignment);
// The same for a challenge seen through its ABI record (a generated one).
bool satisfies(const zelk_challenge& challenge, const std::vector<uint8_t>& assignment);

} // namespace zelk::host
