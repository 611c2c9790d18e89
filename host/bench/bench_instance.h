// What a bench solves with each of its seeds: a generated track, or a
// DIMACS file read once. Both are checked once, in the parent, before any
// call runs; a worker forked afterwards holds every instance already, so a
// call parses nothing, and a file's challenge is lent to each call with the
// call's seed written into a copy of its 64-byte record.
#pragma once

#include "call_line.h"
#include "challenge_data.h"
#include "challenges/satisfiability/challenge.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelk::host::bench {

struct Instance {
  // The track's canonical text form, or the file's path as given.
  std::string name;
  // The SHA-256 of the file's bytes as stored (compressed or not); empty
  // for a track.
  std::string sha256;
  std::optional<zelk_challenges::satisfiability::Track> track;
  std::shared_ptr<const ChallengeRecord> file; // a file's challenge, seed zero

  bool is_file() const { return !sha256.empty(); }
  InstanceKey key() const { return InstanceKey{name, sha256}; }
};

// A track, once the generator can build it here. Throws UsageError naming
// --track (checked_track).
Instance track_instance(std::string_view track_text);

// The file at `path`, read whole and hashed. Throws InputError naming it
// when it cannot be read or is not DIMACS.
Instance file_instance(const std::string& path);

// The bytes and the SHA-256 of a file, and its challenge: what both a
// bench and a merge read of it.
struct ReadFile {
  std::string sha256;
  ChallengeRecord challenge;
};
ReadFile read_challenge_file(const std::string& path);

// The files named on a command line: each FILE as it is, each DIR as its
// regular .cnf, .cnf.gz, .cnf.xz and .cnf.bz2 files, sorted by name (not
// its subfolders). Throws UsageError naming a path that does not exist or a
// folder that holds no such file.
std::vector<std::string> listed_files(const std::vector<std::string>& paths);

// The challenge one call of `instance` with decimal seed `seed` is given.
class CallChallenge {
public:
  CallChallenge(const Instance& instance, uint64_t seed);
  CallChallenge(const CallChallenge&) = delete;
  CallChallenge& operator=(const CallChallenge&) = delete;

  const zelk_challenge& get() const { return record_; }

private:
  std::optional<ChallengeRecord> generated_;
  zelk_challenge record_{};
};

} // namespace zelk::host::bench
