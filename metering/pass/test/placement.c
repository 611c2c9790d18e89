// Where charges are added must not change what any flush hands over: the
// same code built with the spanning-forest placement (the default) and with
// a charge in every block reports, at every commit and before every call of
// an unmetered function, the same pending fuel and signature. The harness
// (this file with HARNESS defined, built without the pass) stands in for the
// runtime and prints the thread's counters at each of those points.
//
// RUN: %clang -O2 -c %s -o %t.tree.o -mllvm -zelk-metering-stats 2> %t.stats
// RUN: FileCheck --check-prefix=STATS %s < %t.stats
// RUN: %clang -O2 -c %s -o %t.blocks.o -mllvm -zelk-charge-placement=blocks
// RUN: %cc -O2 -DHARNESS %s %t.tree.o -o %t.tree && %t.tree > %t.tree.txt
// RUN: %cc -O2 -DHARNESS %s %t.blocks.o -o %t.blocks && %t.blocks > %t.blocks.txt
// RUN: test "$(wc -l < %t.tree.txt)" -gt 1000 && diff %t.tree.txt %t.blocks.txt
// The same at -O0, where nothing is merged or inlined.
// RUN: %clang -O0 -c %s -o %t.tree0.o
// RUN: %clang -O0 -c %s -o %t.blocks0.o -mllvm -zelk-charge-placement=blocks
// RUN: %cc -O2 -DHARNESS %s %t.tree0.o -o %t.tree0 && %t.tree0 > %t.tree0.txt
// RUN: %cc -O2 -DHARNESS %s %t.blocks0.o -o %t.blocks0 && %t.blocks0 > %t.blocks0.txt
// RUN: diff %t.tree0.txt %t.blocks0.txt
// With fuel checks on loops (a small bound, so they commit often) the loop
// commits come at the same points with the same values in both placements,
// and all commits together hand over the fuel of the build without them.
// RUN: %clang -O2 -c %s -o %t.treel.o -mllvm -zelk-fuel-checks=loops -mllvm -zelk-fuel-check-units=40
// RUN: %clang -O2 -c %s -o %t.blocksl.o -mllvm -zelk-fuel-checks=loops \
// RUN:   -mllvm -zelk-fuel-check-units=40 -mllvm -zelk-charge-placement=blocks
// RUN: %cc -O2 -DHARNESS %s %t.treel.o -o %t.treel && %t.treel > %t.treel.txt
// RUN: %cc -O2 -DHARNESS %s %t.blocksl.o -o %t.blocksl && %t.blocksl > %t.blocksl.txt
// RUN: test "$(grep -c '^loop-commit' %t.treel.txt)" -gt 100 && diff %t.treel.txt %t.blocksl.txt
// RUN: awk '$1 ~ /commit$/ { s += $2 } END { print s }' %t.tree.txt > %t.fuel
// RUN: awk '$1 ~ /commit$/ { s += $2 } END { print s }' %t.treel.txt | diff %t.fuel -
//
// The rarely taken exits of the loops below get blocks of their own, and
// the loops of a known length are counted.
// STATS: edges-split={{[1-9]}}
// STATS-SAME: loops-counted={{[1-9]}}

#ifndef HARNESS

int observe(int value);

// Branches and a switch in a loop, one case calling out.
__attribute__((noinline)) int mixed(int n) {
  int total = 0;
  for (int i = 0; i < n; ++i) {
    if (i % 3 == 0) {
      total += i;
    } else if (i % 5 == 1) {
      total -= 2;
    }
    switch (i & 7) {
    case 0:
      total ^= 5;
      break;
    case 3:
    case 4:
      total += observe(i);
      break;
    default:
      break;
    }
  }
  return total;
}

// Nested loops with an early break from the inner one.
__attribute__((noinline)) int nested(int n) {
  int total = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      if ((i ^ j) & 1) {
        total += j;
      } else if (j == 5) {
        break;
      }
    }
  }
  return total;
}

// Several returns, one from inside a loop, one after a call.
__attribute__((noinline)) int early(int n) {
  if (n < 2) {
    return observe(n);
  }
  unsigned x = (unsigned)n;
  int steps = 0;
  while (x != 1) {
    if (steps == 40) {
      return -1;
    }
    x = (x & 1) ? 3 * x + 1 : x / 2;
    ++steps;
  }
  return steps;
}

// Calls of its own: a flush before each.
__attribute__((noinline)) int recurse(int n) {
  return n < 2 ? n : recurse(n - 1) + recurse(n - 2);
}

// Loops of a length known at build time, an odd and an even one, the second
// inside a loop of unknown length.
__attribute__((noinline)) unsigned counted(int n) {
  unsigned x = (unsigned)n * 2654435761u;
  for (int i = 0; i < 201; ++i) {
    x = (x << 5 | x >> 27) ^ (unsigned)i;
  }
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < 200; ++i) {
      x = x * 1103515245u + (x >> 13);
    }
  }
  return x;
}

int run(int n) {
  return mixed(n) + nested(n) + early(n) + recurse(n % 12) + (int)(counted(n) & 0xff);
}

#else

#include <stdio.h>

_Thread_local long long __thread_local_fuel_used;
_Thread_local unsigned long long __thread_local_runtime_signature;

static void print_pending(const char* where) {
  printf("%s %lld %016llx\n", where, __thread_local_fuel_used, __thread_local_runtime_signature);
}

void __commit_tls(void) {
  print_pending("commit");
  __thread_local_fuel_used = 0;
  __thread_local_runtime_signature = 0;
}

__attribute__((preserve_most)) void __commit_tls_in_loop(void) {
  print_pending("loop-commit");
  __thread_local_fuel_used = 0;
  __thread_local_runtime_signature = 0;
}

int observe(int value) {
  print_pending("call");
  return value * 7 + 3;
}

int run(int n);

int main(void) {
  for (int n = 0; n < 60; ++n) {
    printf("run %d = %d\n", n, run(n));
  }
  return 0;
}

#endif
