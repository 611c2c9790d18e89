; Routines that can run code of ours before they return: the C library's
; qsort and bsearch call the comparison they are given, and a call through a
; pointer may reach any function of the plug-in. Each such call commits
; through our code, so the pending charge (here 2: the mul and the call) is
; flushed before it, and the return after it has nothing left to add.
; RUN: %opt -passes=zelk-metering -S %s | FileCheck %s

source_filename = "callbacks.ll"

declare void @qsort(ptr, i64, i64, ptr)
declare ptr @bsearch(ptr, ptr, i64, i64, ptr)

define i32 @compare(ptr %a, ptr %b) {
entry:
  %x = load i32, ptr %a
  %y = load i32, ptr %b
  %d = sub i32 %x, %y
  ret i32 %d
}

define void @sort(ptr %base, i64 %n) {
entry:
  %size = mul i64 %n, 4
  call void @qsort(ptr %base, i64 %n, i64 %size, ptr @compare)
  ret void
}
; CHECK-LABEL: define void @sort(
; CHECK:        [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], 2
; CHECK:        xor i64 %__thread_local_runtime_signature.old,
; CHECK-NEXT:   store
; CHECK-NEXT:   call void @qsort(
; CHECK-NEXT:   call void @__commit_tls()
; CHECK-NEXT:   ret void

define ptr @find(ptr %key, ptr %base, i64 %n) {
entry:
  %size = mul i64 %n, 4
  %found = call ptr @bsearch(ptr %key, ptr %base, i64 %n, i64 %size, ptr @compare)
  ret ptr %found
}
; CHECK-LABEL: define ptr @find(
; CHECK:        [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], 2
; CHECK:        xor i64 %__thread_local_runtime_signature.old,
; CHECK-NEXT:   store
; CHECK-NEXT:   %found = call ptr @bsearch(
; CHECK-NEXT:   call void @__commit_tls()
; CHECK-NEXT:   ret ptr %found

define void @through_pointer(ptr %callee, i64 %n) {
entry:
  %scaled = mul i64 %n, 4
  call void %callee(i64 %scaled)
  ret void
}
; CHECK-LABEL: define void @through_pointer(
; CHECK:        [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], 2
; CHECK:        xor i64 %__thread_local_runtime_signature.old,
; CHECK-NEXT:   store
; CHECK-NEXT:   call void %callee(
; CHECK-NEXT:   call void @__commit_tls()
; CHECK-NEXT:   ret void
