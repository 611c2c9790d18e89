// `zelk profile`: one call like `zelk solve`, made on a profiling flavour of
// a plug-in, and where its fuel went: a table of functions by self units,
// as JSON, as folded stacks, as a flame graph.
#pragma once

#include "solve_command.h"

#include <string>

namespace zelk::host {

struct ProfileArguments {
  SolveArguments call; // its `json` is --json
  std::string folded;  // --folded FILE, or empty
  std::string svg;     // --svg FILE, or empty
};

// Returns the exit status as `zelk solve` does; a call without a profile
// (a plug-in that keeps none, or a profile that cannot be read) is 1.
int run_profile(const ProfileArguments& arguments);

} // namespace zelk::host
