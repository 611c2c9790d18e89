// The pass as clang runs it for a plug-in build: loaded with -fpass-plugin at
// the optimizer-last extension point, which LLVM also invokes in its -O0
// pipeline, and given the project root through -mllvm (which is why the
// plug-in is also loaded early with -Xclang -load).
//
// RUN: %clang -O0 -S -emit-llvm %s -o - | FileCheck --check-prefix=O0 %s
// RUN: %clang -O2 -S -emit-llvm %s -o - | FileCheck --check-prefix=O2 %s
//
// The same file in two checkouts, at different depths, builds the same
// constants; moved within a checkout, it builds other ones.
// RUN: mkdir -p %t/one/src %t/deeper/two/src
// RUN: cp %s %t/one/src/unit.c && cp %s %t/deeper/two/src/unit.c
// RUN: cd %t/one && %clang -O2 -S -emit-llvm -mllvm -zelk-root=%t/one src/unit.c -o %t/one.ll
// RUN: %clang -O2 -S -emit-llvm -mllvm -zelk-root=%t/deeper/two %t/deeper/two/src/unit.c \
// RUN:   -o %t/two.ll
// RUN: %clang -O2 -S -emit-llvm -mllvm -zelk-root=%t/deeper %t/deeper/two/src/unit.c \
// RUN:   -o %t/moved.ll
// RUN: grep '^@zelk.constants' %t/one.ll > %t/one.constants
// RUN: grep '^@zelk.constants' %t/two.ll > %t/two.constants
// RUN: grep '^@zelk.constants' %t/moved.ll > %t/moved.constants
// RUN: test -s %t/one.constants && diff %t/one.constants %t/two.constants
// RUN: not diff %t/one.constants %t/moved.constants

int consume(int);

// optnone at -O0: still instrumented.
int twice(int x) {
  if (consume(x)) {
    return consume(x + 1);
  }
  return 7;
}

// O0-LABEL: define{{.*}} i32 @twice(
// O0:       call i32 @consume(
// O0:       call void @__commit_tls()
// O0-NEXT:  ret i32

// At -O2 the second call returns through the block shared with `return 7`:
// it gets a return of its own, with the commit before the call, so the call
// can stay a jump.
// O2-LABEL: define{{.*}} i32 @twice(
// O2:       call void @__commit_tls()
// O2-NEXT:  [[RESULT:%.*]] = tail call i32 @consume(
// O2-NEXT:  ret i32 [[RESULT]]
// O2:       call void @__commit_tls()
// O2-NEXT:  ret i32 7
