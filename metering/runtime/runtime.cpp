// Runtime side of fuel and signature metering. Never instrumented: the pass
// skips these functions, and they are compiled without it.
#include "runtime.h"

#include "symbols.h"
#include "zelk/plugin.h"

#include <cstdio>
#include <cstdlib>

#define ZELK_EXPORT __attribute__((visibility("default")))
#define ZELK_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

ZELK_EXPORT int64_t __fuel_remaining = zelk::metering::kInitialFuel;
ZELK_EXPORT uint64_t __runtime_signature = zelk::metering::kInitialSignature;
ZELK_EXPORT uint64_t __total_memory_usage = 0;
ZELK_EXPORT int64_t __curr_memory_usage = 0;
ZELK_EXPORT int64_t __max_memory_usage = 0;

ZELK_HIDDEN __thread int64_t __thread_local_fuel_used = 0;
ZELK_HIDDEN __thread uint64_t __thread_local_runtime_signature = 0;
}

namespace {

// Set by the first stop. A commit reached afterwards (an exit handler calling
// back into the library) must not charge, print or exit a second time.
bool stopping = false;

bool is_stopping() {
  return __atomic_load_n(&stopping, __ATOMIC_RELAXED);
}

} // namespace

extern "C" {

// Prints the signature and exits, once: an exit handler that calls back into
// the library finds the process already stopping.
ZELK_HIDDEN __attribute__((noinline, cold)) void __stop_out_of_fuel(void) {
  if (__atomic_exchange_n(&stopping, true, __ATOMIC_RELAXED)) {
    return; // another thread is already stopping the process
  }
  std::printf("\n" ZELK_SIGNATURE_PREFIX "%lu\n", static_cast<unsigned long>(__runtime_signature));
  std::exit(ZELK_OUT_OF_FUEL_STATUS);
}

// Inlined into the commit, which runs at every function exit; the rare stop
// stays out of line.
ZELK_HIDDEN __attribute__((always_inline)) void __check_fuel(int64_t amount) {
  const int64_t left = __atomic_sub_fetch(&__fuel_remaining, amount, __ATOMIC_RELAXED);
  if (left < 0) [[unlikely]] {
    __stop_out_of_fuel();
  }
}

ZELK_HIDDEN void __commit_tls(void);

ZELK_HIDDEN __attribute__((preserve_most)) void __commit_tls_in_loop(void) {
  __commit_tls();
}

ZELK_HIDDEN void __commit_tls(void) {
  if (is_stopping()) [[unlikely]] {
    return;
  }
  const int64_t fuel = __thread_local_fuel_used;
  if (fuel >= 1) {
    __check_fuel(fuel);
    __thread_local_fuel_used = 0;
  }
  const uint64_t signature = __thread_local_runtime_signature;
  if (signature != 0) {
    __atomic_fetch_xor(&__runtime_signature, signature, __ATOMIC_RELAXED);
    __thread_local_runtime_signature = 0;
  }
}
}
