// The profiling flavour's runtime: the call tree behind __fuel_profile
// (zelk/profile.h) and the hooks that the metering pass, asked to profile,
// adds to every function it instruments:
//
//   entry:         token = __profile_enter(&descriptor_of_this_function)
//   landing pad:   __profile_landed(token)
//   exit:          flush; __profile_exit(token); __commit_tls()
//
// Each hook first gives the units charged on this thread since the previous
// hook to the node on top, then moves the top. Compiled without the pass.
#pragma once

#include "zelk/profile.h"

#include <cstdint>

extern "C" {

// Enters `function` under this thread's top node; returns the token that its
// exits and landing pads hand back.
uint64_t __profile_enter(const zelk_profile_function* function);
// Leaves the function that `token` entered: its caller's node is on top again.
void __profile_exit(uint64_t token);
// An exception landed in the function that `token` entered: whatever the
// unwinding skipped is left, that function's node is on top again.
void __profile_landed(uint64_t token);
// __fuel_profile.settle: the units charged since the last hook to the top.
void __profile_settle(void);
}
