// DIMACS CNF, the SAT solvers' exchange format, read into and written from
// host-side challenges.
//
//   c a comment line (anywhere)
//   p cnf 3 2        the header: variables, clauses; before any clause
//   1 -3 0           clauses end with 0 and may span lines
//   2 3 -1 0
//   %                optional end marker; the rest of the file is ignored
#pragma once

#include "byte_source.h"
#include "challenge_data.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::host {

// The challenge in `text`, with a zero seed. Throws InputError naming
// `file` and the line for a missing or malformed header, a token that is not
// an integer or does not fit in 32 bits, a literal outside 1..V, a last
// clause without its 0, and a clause count that disagrees with the header.
// The text is read as it arrives: only the challenge is held, never the
// text, and reading stops at the end marker.
ChallengeRecord read_dimacs(ByteSource& text, const std::string& file);
ChallengeRecord read_dimacs(std::string_view text, const std::string& file);

// Writes `challenge` as DIMACS: each of `comments` as a `c` line, the
// header, then one clause per line. The seed is not part of the format; put
// it in a comment when it matters.
void write_dimacs(std::ostream& out, const zelk_challenge& challenge,
                  const std::vector<std::string>& comments = {});
void write_dimacs(std::ostream& out, const ChallengeData& challenge,
                  const std::vector<std::string>& comments = {});

} // namespace zelk::host
