; Where a loop's charges go. The hot path of a call-free loop carries one
; charge per turn, its back edge's, which the latch adds in place, and the
; blocks on the way add nothing; every way out of the loop carries exactly
; what its path cost since the loop was entered, less what the latch added
; ahead of it.
; RUN: %opt -passes=zelk-metering -zelk-wide-constants=immediate -S %s | FileCheck %s

source_filename = "loops.ll"

; Costs: entry 1, head 3, latch 5, found 2, exhausted 1, exit 0 (its PHI and
; ret are free). A turn costs head + latch = 8, which the latch adds. Leaving
; through found costs 3 + 2 after the turns, through exhausted 3 + 5 + 1;
; both then reach exit, whose flush adds the found path's total (1 + 3 + 2)
; as its potential, so the exhausted edge carries 9 - 5 = 4 on top of what
; head held, that is 4 - 8 on top of the latch's sum.
define i64 @two_exits(i64 %n, ptr %p) {
entry:
  br label %head
head:
  %i = phi i64 [ 0, %entry ], [ %next, %latch ]
  %v = load i64, ptr %p
  %stop = icmp eq i64 %v, %i
  br i1 %stop, label %found, label %latch
latch:
  %next = add i64 %i, 1
  %q = getelementptr i64, ptr %p, i64 %next
  store i64 %next, ptr %q
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exhausted, label %head
found:
  %f = mul i64 %i, 2
  br label %exit
exhausted:
  br label %exit
exit:
  %r = phi i64 [ %f, %found ], [ %n, %exhausted ]
  ret i64 %r
}
; CHECK-LABEL: define i64 @two_exits(
; CHECK-NEXT: entry:
; CHECK-NEXT:   br label %head
; CHECK:      head:
; CHECK-NEXT:   [[SIG:%zelk.sig]] = phi i64 [ [[SIG_TURN:%.*]], %latch ], [ 0, %entry ]
; CHECK-NEXT:   [[FUEL:%zelk.fuel]] = phi i64 [ [[FUEL_TURN:%.*]], %latch ], [ 0, %entry ]
; CHECK-NOT:    zelk
; CHECK:      latch:
; CHECK-NOT:    zelk
; CHECK:        [[FUEL_SUM:%.*]] = add i64 [[FUEL]], 8
; CHECK-NEXT:   [[FUEL_TURN]] = call i64 asm "", "=r,0"(i64 [[FUEL_SUM]])
; CHECK-NEXT:   [[SIG_TURN]] = xor i64 [[SIG]], {{-?[0-9]+}}
; CHECK-NEXT:   br i1 %done, label %exhausted, label %head
; CHECK:      found:
; CHECK-NOT:    zelk
; CHECK:      exhausted:
; CHECK-NEXT:   [[FUEL_OUT:%.*]] = add i64 [[FUEL_TURN]], -4
; CHECK-NEXT:   [[SIG_OUT:%.*]] = xor i64 [[SIG_TURN]], {{-?[0-9]+}}
; CHECK-NEXT:   br label %exit
; CHECK:      exit:
; CHECK-DAG:    [[SIG_IN:%.*]] = phi i64 [ [[SIG_OUT]], %exhausted ], [ [[SIG]], %found ]
; CHECK-DAG:    [[FUEL_IN:%.*]] = phi i64 [ [[FUEL_OUT]], %exhausted ], [ [[FUEL]], %found ]
; CHECK:        [[FUEL_DUE:%.*]] = add i64 [[FUEL_IN]], 6
; CHECK:        add i64 %__thread_local_fuel_used.old, [[FUEL_DUE]]
; CHECK:        call void @__commit_tls()

; A nest. The inner latch adds the inner block's 4 per turn, and its exit
; takes them back off. The outer latch then adds the rest of an outer turn:
; after 4, outer 1 and the inner block's first run 4, which its entry edge
; left out. The exit takes those 9 back off and adds entry 1 + outer 1 +
; inner 4 + after 4 once.
define i64 @nest(i64 %n, i64 %m) {
entry:
  br label %outer
outer:
  %i = phi i64 [ 0, %entry ], [ %i.next, %after ]
  br label %inner
inner:
  %j = phi i64 [ 0, %outer ], [ %j.next, %inner ]
  %s = phi i64 [ %i, %outer ], [ %s.next, %inner ]
  %s.next = add i64 %s, %j
  %j.next = add i64 %j, 1
  %j.done = icmp eq i64 %j.next, %m
  br i1 %j.done, label %after, label %inner
after:
  %i.next = add i64 %i, 1
  %t = xor i64 %i.next, %s.next
  %i.done = icmp eq i64 %i.next, %n
  br i1 %i.done, label %done, label %outer
done:
  ret i64 %t
}
; CHECK-LABEL: define i64 @nest(
; CHECK:      outer:
; CHECK-NOT:    add i64 %zelk
; CHECK:      inner:
; CHECK-NEXT:   phi i64
; CHECK-NEXT:   [[FUEL:%zelk.fuel[0-9]*]] = phi i64 [ [[TURN:%.*]], %inner ], [ %zelk.fuel, %outer ]
; CHECK:        [[SUM:%.*]] = add i64 [[FUEL]], 4
; CHECK-NEXT:   [[TURN]] = call i64 asm "", "=r,0"(i64 [[SUM]])
; CHECK:      after:
; CHECK-NEXT:   [[BACK:%.*]] = add i64 [[TURN]], -4
; CHECK:        [[OUTER_SUM:%.*]] = add i64 [[BACK]], 9
; CHECK-NEXT:   [[OUTER_TURN:%.*]] = call i64 asm "", "=r,0"(i64 [[OUTER_SUM]])
; CHECK:      done:
; CHECK-NEXT:   [[OUTER_BACK:%.*]] = add i64 [[OUTER_TURN]], -9
; CHECK-NEXT:   xor
; CHECK-NEXT:   [[DUE:%.*]] = add i64 [[OUTER_BACK]], 10
; CHECK:        add i64 %__thread_local_fuel_used.old, [[DUE]]
; CHECK:        call void @__commit_tls()
