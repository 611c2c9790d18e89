; Exceptions: the pending charge is flushed before an invoke like before a
; call; the landing pad's charges are flushed before the resume, which does
; not commit (the next normal exit on the thread will).
; RUN: %opt -passes=zelk-metering -S %s | FileCheck %s

source_filename = "exceptions.ll"

declare i32 @__gxx_personality_v0(...)
declare void @may_throw()
declare void @release_storage()

define void @with_cleanup(i32 %x) personality ptr @__gxx_personality_v0 {
entry:
  %y = add i32 %x, 1
  invoke void @may_throw() to label %ok unwind label %pad
ok:
  ret void
pad:
  %lp = landingpad { ptr, i32 } cleanup
  call void @release_storage()
  br label %rethrow
rethrow:
  %exception = extractvalue { ptr, i32 } %lp, 0
  resume { ptr, i32 } %lp
}
; CHECK-LABEL: define void @with_cleanup(
; CHECK:      entry:
; CHECK-NEXT:   %y = add i32 %x, 1
; CHECK-NEXT:   %__thread_local_fuel_used.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_fuel_used)
; CHECK-NEXT:   %__thread_local_runtime_signature.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_runtime_signature)
; CHECK-NEXT:   [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], 2
; CHECK:        invoke void @may_throw()
; The normal exit has nothing pending (its block costs 0): it only commits.
; CHECK:      ok:
; CHECK-NEXT:   call void @__commit_tls()
; CHECK-NEXT:   ret void
; Charges go after the landing pad, which must stay first.
; CHECK:      pad:
; CHECK-NEXT:   %lp = landingpad { ptr, i32 }
; CHECK-NEXT:   cleanup
; CHECK-NEXT:   [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], 3
; CHECK:        call void @release_storage()
; CHECK:      rethrow:
; CHECK-NEXT:   %exception = extractvalue
; CHECK-NEXT:   [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], 2
; CHECK:        xor i64
; CHECK-NEXT:   store i64
; CHECK-NEXT:   resume { ptr, i32 } %lp
; CHECK-NOT:  __commit_tls
; CHECK:      }
