// Challenges built by the challenge library's generator from a Track text
// and a seed. The generator faults on tracks it cannot build; these are
// caught here first, as usage errors, together with tracks whose challenge
// could not fit in this machine's free memory.
#pragma once

#include "challenge_data.h"
#include "challenges/satisfiability/challenge.h"

#include <string>
#include <string_view>

namespace zelk::host {

struct GeneratedChallenge {
  zelk_challenges::satisfiability::Challenge challenge;
  std::string track_text; // the track in its canonical text form
};

// Throws UsageError (naming --track) for a text that is not a Track, a
// num_variables whose low 32 bits, read as signed, are outside 1 to
// 2^31 - 2, or a clause count whose challenge needs more memory than the
// machine has available.
GeneratedChallenge generate_challenge(std::string_view track_text, const Seed& seed);

} // namespace zelk::host
