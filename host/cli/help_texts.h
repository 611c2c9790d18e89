// Help texts more than one command shows.
#pragma once

namespace zelk::host {

// Status 0 means the call ran but did not solve, so a script that wants a solution must test for
// 10, not for success.
inline constexpr const char* kExitStatuses = R"(Exit status:
  10  solved: the last reported assignment satisfies every clause
   0  not solved
   1  the call returned an error value, ran out of fuel or crashed
   2  bad usage or input (the message names the file and line))";

// The two forms cannot be confused, as 64 characters are never at most 20 digits. For example, k =
// 258 is 2 + 1 * 256, so byte 0 is 2, byte 1 is 1 and the other bytes are zero.
inline constexpr const char* kSeedHelp =
    "seed: 64 hex digits (byte 0 first) or a decimal integer k of at most 20 digits (bytes 0-7 "
    "hold k little-endian, the rest are zero). The generator uses all 32 bytes, the solver "
    "bytes 0-7";

// Adjacent literals are joined with nothing between them, so each piece has to carry its own space
// at the break.
inline constexpr const char* kOutcomesHelp =
    "Outcomes: solved, unsolved, error (the plug-in returned an error value), out_of_fuel (the "
    "budget ran out; the signature is the one the plug-in printed), timeout (killed at "
    "--timeout), memory_limit (a request for memory failed at --memory-limit and the call died "
    "of it), sandbox (the call made a system call the sandbox does not allow, or the sandbox "
    "could not be applied), crashed (a signal or any other exit, a plug-in that fails while "
    "loading included, or a process zelk ended for a message the call protocol does not "
    "allow). Whether a call is solved is zelk's own check of its last report; its times and "
    "resources are zelk's readings, its fuel, signature and memory the plug-in's own "
    "counters. What the plug-in prints goes to standard error, each line marked "
    "[plug-in], at most 1 MiB per call.";

// The division rounds down: N=7 and R=4267 give 29869 / 1000, so 29 clauses.
inline constexpr const char* kTrackHelp =
    "a track 'num_variables=N,clause_ratio_permille=R': a random 3-SAT challenge of N "
    "variables and floor(N*R/1000) clauses, generated from the seed";

} // namespace zelk::host
