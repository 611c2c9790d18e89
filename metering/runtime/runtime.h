// The metering runtime: exported globals, per-thread pending counters and the
// commit that moves pending charges into the globals. Compiled without the
// instrumentation pass.
#pragma once

#include "zelk/plugin.h" // the exported globals, set and read by the host around a call

#include <cstdint>

extern "C" {

// Charges made on this thread since its last commit; zero at thread start.
extern __thread int64_t __thread_local_fuel_used;
extern __thread uint64_t __thread_local_runtime_signature;

// Moves this thread's pending fuel and signature into the globals; the commit
// that overdraws the budget prints the signature and exits with status 87.
void __commit_tls(void);
// The same, for the fuel checks on loop back edges: it keeps nearly every
// register, so the loop around the rare call needs none of its own saved.
__attribute__((preserve_most)) void __commit_tls_in_loop(void);
// Subtracts `amount` (at least 1) from the budget; returns only if the budget
// is not overdrawn.
void __check_fuel(int64_t amount);
// Prints the signature and exits with status 87, unless the process is
// already stopping; kept out of the commit's path.
void __stop_out_of_fuel(void);
}
