// A challenge written as JSON, for handing a plug-in exactly what the user
// wrote, bad literals included:
//
//   {"num_variables": 3, "seed": "<64 hex digits, byte 0 first>",
//    "clauses": [[1, -3], [2, 3, -1]]}
//
// All three fields are required, in any order. Literals are not checked
// against num_variables (that is the plug-in's job); they must fit in 32
// bits, and num_variables in 64 bits unsigned.
#pragma once

#include "challenge_data.h"

#include <string>
#include <string_view>

namespace zelk::host {

// Throws InputError naming `file` and the line. A document of the wrong
// shape (not an object, a field missing) is reported against the
// expectation "struct Challenge", an unknown field name against "field
// identifier".
ChallengeRecord read_challenge_json(std::string_view text, const std::string& file);

} // namespace zelk::host
