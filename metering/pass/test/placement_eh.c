// The placement check of placement.c through exceptions: invokes that share
// landing pads, cleanups, catches and rethrows in a loop, built as C++ with
// the spanning-forest placement and with a charge in every block, must hand
// over the same pending fuel and signature at every commit and every call of
// the unmetered harness (which throws).
//
// RUN: %clang -x c++ -O2 -c %s -o %t.tree.o
// RUN: %clang -x c++ -O2 -c %s -o %t.blocks.o -mllvm -zelk-charge-placement=blocks
// RUN: %cc -O2 -DHARNESS -x c++ %s -x none %t.tree.o -lstdc++ -o %t.tree && %t.tree > %t.tree.txt
// RUN: %cc -O2 -DHARNESS -x c++ %s -x none %t.blocks.o -lstdc++ -o %t.blocks && %t.blocks > %t.blocks.txt
// RUN: grep -q caught %t.tree.txt && diff %t.tree.txt %t.blocks.txt

#ifndef HARNESS

int observe(int value); // throws `value` for some values

namespace {

// A destructor that calls out: a cleanup on every unwinding path.
struct Tally {
  int* total;
  ~Tally() { *total += observe(-1); }
};

} // namespace

__attribute__((noinline)) int guarded(int n) {
  int total = 0;
  for (int i = 0; i < n; ++i) {
    Tally tally{&total};
    try {
      total += observe(i);
      if (i % 3 == 0) {
        total += observe(2 * i);
      }
    } catch (int thrown) {
      total -= thrown;
      if (thrown % 2 != 0) {
        throw;
      }
    }
  }
  return total;
}

int run(int n) {
  try {
    return guarded(n);
  } catch (int thrown) {
    return -1000 - thrown;
  }
}

#else

#include <stdio.h>

extern "C" {
thread_local long long __thread_local_fuel_used;
thread_local unsigned long long __thread_local_runtime_signature;

void __commit_tls(void) {
  printf("commit %lld %016llx\n", __thread_local_fuel_used, __thread_local_runtime_signature);
  __thread_local_fuel_used = 0;
  __thread_local_runtime_signature = 0;
}
}

int observe(int value) {
  printf("call %d: %lld %016llx\n", value, __thread_local_fuel_used,
         __thread_local_runtime_signature);
  if (value >= 0 && value % 7 == 5) {
    throw value;
  }
  return value * 3 + 1;
}

int run(int n);

int main() {
  for (int n = 0; n < 40; ++n) {
    const int result = run(n);
    printf("run %d = %d%s\n", n, result, result <= -1000 ? " caught" : "");
  }
  return 0;
}

#endif
