// The parent's own check of a reported assignment, whatever the plug-in
// says of it.
#pragma once

#include "challenge_data.h"
#include "zelk/plugin.h"

#include <cstdint>
#include <vector>

namespace zelk::host {

// True when `assignment` has one value per variable and satisfies every
// clause (a literal outside 1..num_variables is never satisfied).
bool satisfies(const ChallengeData& challenge, const std::vector<uint8_t>& assignment);
// The same for a challenge seen through its ABI record.
bool satisfies(const zelk_challenge& challenge, const std::vector<uint8_t>& assignment);

} // namespace zelk::host
