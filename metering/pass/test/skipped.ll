; Functions the pass leaves alone: the runtime's own routines, the compiler's
; atomic support routines, naked functions, bodies emitted elsewhere, and
; functions that only return (nothing can be pending in them). optnone does not exempt a function.
; RUN: %opt -passes=zelk-metering -S %s | FileCheck %s
; RUN: %opt -passes=zelk-metering -zelk-metering-stats -disable-output %s 2>&1 \
; RUN:   | FileCheck --check-prefix=STATS %s

source_filename = "skipped.ll"

@__thread_local_fuel_used = hidden thread_local(localdynamic) global i64 0, align 8
@__fuel_remaining = global i64 10000, align 8

define hidden void @__check_fuel(i64 %amount) {
  %left = atomicrmw sub ptr @__fuel_remaining, i64 %amount monotonic
  ret void
}
; CHECK-LABEL: define hidden void @__check_fuel(
; CHECK-NEXT: atomicrmw
; CHECK-NEXT: ret void

define hidden void @__stop_out_of_fuel() {
  store i64 0, ptr @__fuel_remaining, align 8
  ret void
}
; CHECK-LABEL: define hidden void @__stop_out_of_fuel(
; CHECK-NEXT: store i64 0
; CHECK-NEXT: ret void

define hidden void @__commit_tls() {
  %fuel = load i64, ptr @__thread_local_fuel_used, align 8
  call void @__check_fuel(i64 %fuel)
  store i64 0, ptr @__thread_local_fuel_used, align 8
  ret void
}
; CHECK-LABEL: define hidden void @__commit_tls(
; CHECK-NEXT: %fuel = load i64
; CHECK-NEXT: call void @__check_fuel(i64 %fuel)
; CHECK-NEXT: store i64 0
; CHECK-NEXT: ret void

define hidden void @__commit_tls_in_loop() {
  %fuel = load i64, ptr @__thread_local_fuel_used, align 8
  store i64 0, ptr @__thread_local_fuel_used, align 8
  ret void
}
; CHECK-LABEL: define hidden void @__commit_tls_in_loop(
; CHECK-NEXT: %fuel = load i64
; CHECK-NEXT: store i64 0
; CHECK-NEXT: ret void

; Its body is not emitted here: the copy that is gets metered where it is.
define available_externally i32 @inline_copy(i32 %x) {
  %y = add i32 %x, 1
  ret i32 %y
}
; CHECK-LABEL: define available_externally i32 @inline_copy(
; CHECK-NEXT: %y = add i32 %x, 1
; CHECK-NEXT: ret i32 %y

define i64 @__atomic_fetch_add_8(ptr %p, i64 %v, i32 %order) {
  %old = atomicrmw add ptr %p, i64 %v seq_cst
  ret i64 %old
}
; CHECK-LABEL: define i64 @__atomic_fetch_add_8(
; CHECK-NEXT: atomicrmw add
; CHECK-NEXT: ret i64 %old

define void @naked_stub() naked {
  call void asm sideeffect "ret", ""()
  unreachable
}
; CHECK-LABEL: define void @naked_stub(
; CHECK-NEXT: call void asm sideeffect "ret", ""()
; CHECK-NEXT: unreachable

define i32 @bare_return(i32 %x) {
  ret i32 %x
}
; CHECK-LABEL: define i32 @bare_return(
; CHECK-NEXT: ret i32 %x

define void @optnone_function(i32 %x) noinline optnone {
  %y = add i32 %x, 2
  ret void
}
; CHECK-LABEL: define void @optnone_function(
; CHECK:      add i64 {{%.*}}, 1
; CHECK:      call void @__commit_tls()
; CHECK-NEXT: ret void

; STATS-DAG: zelk-metering: skipped __check_fuel: metering runtime
; STATS-DAG: zelk-metering: skipped __commit_tls: metering runtime
; STATS-DAG: zelk-metering: skipped __stop_out_of_fuel: metering runtime
; STATS-DAG: zelk-metering: skipped __commit_tls_in_loop: metering runtime
; STATS-DAG: zelk-metering: skipped inline_copy: available_externally
; STATS-DAG: zelk-metering: skipped __atomic_fetch_add_8: compiler atomic support routine
; STATS-DAG: zelk-metering: skipped naked_stub: naked
; STATS-DAG: zelk-metering: skipped.ll: instrumented=1 bare=1 skipped=7 blocks-charged=1 flushes=1 commits=1 tail-returns-duplicated=0
