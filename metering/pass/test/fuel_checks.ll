; Fuel checks on loop back edges (-zelk-fuel-checks=loops). Each back edge
; goes through a check: once the units pending there reach the bound, a
; block flushes them, commits through the runtime's register-keeping entry
; and starts the pending values afresh (the values that stand for nothing
; pending at the header). A loop that flushes
; into the thread's counter (it calls out) counts that counter in too. The
; default checks at exits only and adds nothing to a loop.
; RUN: %opt -passes=zelk-metering -zelk-fuel-checks=loops -zelk-fuel-check-units=1000 \
; RUN:   -zelk-wide-constants=immediate -S %s | FileCheck %s
; RUN: %opt -passes=zelk-metering -S %s | FileCheck --check-prefix=EXITS %s

source_filename = "fuel_checks.ll"

declare void @external(i64)

; A turn costs 6 (the loop block's instructions); the header's potential is
; 0 - 7, the charge of entry 1 and the first turn, so the check compares
; the pending value with 1000 - 7 and the commit hands over value + 7.
define i64 @sum(ptr %p, i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  %s = phi i64 [ 0, %entry ], [ %t, %loop ]
  %q = getelementptr i64, ptr %p, i64 %i
  %v = load i64, ptr %q
  %t = add i64 %s, %v
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %loop
exit:
  ret i64 %t
}
; CHECK-LABEL: define i64 @sum(
; CHECK:      loop:
; CHECK-NEXT:   %zelk.sig = phi i64 [ [[SIG:%.*]], %zelk.fuel.check ], [ 0, %entry ], [ [[SIG_AFRESH:-?[0-9]+]], %zelk.fuel.commit ]
; CHECK-NEXT:   %zelk.fuel = phi i64 [ [[FUEL:%.*]], %zelk.fuel.check ], [ 0, %entry ], [ -7, %zelk.fuel.commit ]
; CHECK-NEXT:   %i = phi i64 [ 0, %entry ], [ %next, %zelk.fuel.check ], [ %next, %zelk.fuel.commit ]
; CHECK-NEXT:   %s = phi i64 [ 0, %entry ], [ %t, %zelk.fuel.check ], [ %t, %zelk.fuel.commit ]
; CHECK:        br i1 %done, label %exit, label %zelk.fuel.check
; CHECK:      zelk.fuel.commit:
; CHECK-NEXT:   [[DUE:%.*]] = add i64 [[FUEL]], 7
; CHECK-NEXT:   [[SIG_DUE:%.*]] = xor i64 [[SIG]], [[SIG_AFRESH]]
; CHECK-NEXT:   [[OLD:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[OLD]], [[DUE]]
; CHECK:        xor i64 {{%.*}}, [[SIG_DUE]]
; CHECK-NEXT:   store
; CHECK-NEXT:   call preserve_mostcc void @__commit_tls_in_loop()
; CHECK-NEXT:   br label %loop
; CHECK:      zelk.fuel.check:
; CHECK-NEXT:   [[OWED:%.*]] = icmp sge i64 [[FUEL]], 993
; CHECK-NEXT:   br i1 [[OWED]], label %zelk.fuel.commit, label %loop, !prof [[UNLIKELY:![0-9]+]]

; The call flushes every turn, so the check reads what the thread's counter
; holds as well: 4 units pending after the call, and the potential 5.
define void @calls(i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  call void @external(i64 %i)
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %loop
exit:
  ret void
}
; CHECK-LABEL: define void @calls(
; CHECK:      zelk.fuel.commit:
; CHECK:        add i64 {{%.*}}, 4
; CHECK:        call preserve_mostcc void @__commit_tls_in_loop()
; CHECK:      zelk.fuel.check:
; CHECK-NEXT:   [[FLUSHED:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   [[OWED:%.*]] = add i64 [[FLUSHED]], -1
; CHECK-NEXT:   icmp sge i64 [[OWED]], 995
; CHECK:      [[UNLIKELY]] = !{!"branch_weights", i32 1, i32 {{[0-9]+}}}

; EXITS-NOT: zelk.fuel.check
; EXITS-NOT: zelk.fuel.commit
; EXITS-NOT: call {{.*}}@__commit_tls_in_loop
