; Thread-local addresses: each counter's address is taken once per function,
; where it dominates every flush and outside any loop, and every flush of
; the function uses it.
; RUN: %opt -passes=zelk-metering -S %s | FileCheck %s

source_filename = "addresses.ll"

declare void @work(i64)

; Both calls and the return flush; one look-up per counter serves all three.
define void @two_calls(i64 %x) {
entry:
  call void @work(i64 %x)
  br label %second
second:
  call void @work(i64 %x)
  br label %last
last:
  %z = add i64 %x, 1
  ret void
}
; CHECK-LABEL: define void @two_calls(
; CHECK-NEXT: entry:
; CHECK-NEXT:   %__thread_local_fuel_used.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_fuel_used)
; CHECK-NEXT:   %__thread_local_runtime_signature.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_runtime_signature)
; CHECK-NOT:    threadlocal.address
; CHECK-COUNT-3: load i64, ptr %__thread_local_fuel_used.address
; CHECK-NOT:    threadlocal.address
; CHECK:        ret void

; Every flush is in the loop or after it: the look-up goes before the loop.
define void @calls_in_loop(i64 %n) {
entry:
  br label %body
body:
  %i = phi i64 [ 0, %entry ], [ %next, %body ]
  call void @work(i64 %i)
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %body
exit:
  %last = add i64 %next, 1
  ret void
}
; CHECK-LABEL: define void @calls_in_loop(
; CHECK-NEXT: entry:
; CHECK-NEXT:   %__thread_local_fuel_used.address = call
; CHECK-NEXT:   %__thread_local_runtime_signature.address = call
; CHECK-NEXT:   br label %body
; CHECK:      body:
; CHECK-NOT:    threadlocal.address
; CHECK:        load i64, ptr %__thread_local_fuel_used.address
; CHECK:        call void @work(i64 %i)
; CHECK:      exit:
; CHECK-NEXT:   %last = add i64 %next, 1
; CHECK-NEXT:   load i64, ptr %__thread_local_fuel_used.address
