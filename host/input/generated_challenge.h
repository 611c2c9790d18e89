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
  ChallengeRecord challenge; // flat: the generator's own storage is released
  std::string track_text;    // the track in its canonical text form
};

// The track `track_text` names, once the generator can build its challenges
// here; generates nothing. Throws UsageError (naming --track) for a text
// that is not a Track, a track the generator refuses (generate_instance.h),
// or a clause count whose challenge needs more memory than the machine has
// available.
zelk_challenges::satisfiability::Track checked_track(std::string_view track_text);

// The challenge of checked_track(track_text) and `seed`, the generator's
// storage given back (return_free_memory).
GeneratedChallenge generate_challenge(std::string_view track_text, const Seed& seed);

// The challenge of a track that checked_track has already passed: nothing
// is parsed or checked again (a batch run checks its tracks once). A caller
// about to call a plug-in or fork gives the storage back itself; a merge
// building many does not, since trimming walks the whole heap every time.
ChallengeRecord generate_checked(const zelk_challenges::satisfiability::Track& track,
                                 const Seed& seed);

} // namespace zelk::host
