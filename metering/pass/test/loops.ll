; Where a loop's charges go. The hot path of a call-free loop carries one
; charge per turn, its back edge's, which the latch adds in place, and the
; blocks on the way add nothing; every way out of the loop carries exactly
; what its path cost since the loop was entered, less what the latch added
; ahead of it, which leaves nothing on the latch's own way out.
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

; A nest. The inner latch adds the inner block's 4 on every turn, the last
; one too, so the way out of it adds nothing; the outer latch adds the rest
; of an outer turn, after 4 + outer 1, and the exit adds only the entry's 1.
; The forest sees each latch with a way out as two nodes, the latch and the
; point after its turn's charge, which every edge out of it leaves from:
; then the back edge and the way out both join the forest.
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
; CHECK-NOT:    zelk
; CHECK:        [[OUTER_SUM:%.*]] = add i64 [[TURN]], 5
; CHECK-NEXT:   [[OUTER_TURN:%.*]] = call i64 asm "", "=r,0"(i64 [[OUTER_SUM]])
; CHECK:      done:
; CHECK-NEXT:   [[DUE:%.*]] = add i64 [[OUTER_TURN]], 1
; CHECK:        add i64 %__thread_local_fuel_used.old, [[DUE]]
; CHECK:        call void @__commit_tls()

; A body that branches around a block run one turn in 16: the hot way round
; is a critical edge (head has two ways out, latch two ways in), where a
; charge would need a block of its own and a jump, so it adds nothing; the latch
; adds the hot turn's head 4 + latch 3 in place, the rare block its own 3,
; and the exit only the entry's 1.
define void @rare_branch(ptr %p, i64 %n) {
entry:
  br label %head
head:
  %i = phi i64 [ 0, %entry ], [ %next, %latch ]
  %q = getelementptr i64, ptr %p, i64 %i
  %v = load i64, ptr %q
  %hit = icmp eq i64 %v, 0
  br i1 %hit, label %rare, label %latch, !prof !0
rare:
  %w = add i64 %v, 7
  store i64 %w, ptr %q
  br label %latch
latch:
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %head
exit:
  ret void
}
!0 = !{!"branch_weights", i32 1, i32 15}
; CHECK-LABEL: define void @rare_branch(
; CHECK:      head:
; CHECK-NEXT:   phi i64
; CHECK-NEXT:   [[HEAD_FUEL:%zelk.fuel[0-9]*]] = phi i64 {{.*}}
; CHECK-NOT:    zelk
; CHECK:        br i1 %hit, label %rare, label %latch
; CHECK:      rare:
; CHECK:        [[RARE_FUEL:%.*]] = add i64 [[HEAD_FUEL]], 3
; CHECK:      latch:
; CHECK-NEXT:   phi i64
; CHECK-NEXT:   [[FUEL:%.*]] = phi i64 [ [[RARE_FUEL]], %rare ], [ [[HEAD_FUEL]], %head ]
; CHECK:        [[SUM:%.*]] = add i64 [[FUEL]], 7
; CHECK-NEXT:   [[TURN:%.*]] = call i64 asm "", "=r,0"(i64 [[SUM]])
; CHECK:      exit:
; CHECK-NEXT:   add i64 [[TURN]], 1

; A loop of ten turns, known at build time, left only through its latch:
; its back edge adds nothing, so no charge runs in it, and the way out adds
; the ten turns of body 5 at once; with the entry's 1 the flush hands over
; 51, and a signature known at build time (the entry's constant: the
; body's ten cancel). placement.c checks such loops against the plain
; placement, which counts nothing.
; RUN: %opt -passes=zelk-metering -zelk-wide-constants=immediate -S %s \
; RUN:   | FileCheck --check-prefix=COUNTED %s
; With fuel checks on loops the back edge carries its turn, for the check.
; RUN: %opt -passes=zelk-metering -zelk-wide-constants=immediate -zelk-fuel-checks=loops \
; RUN:   -S %s | FileCheck --check-prefix=CHECKED %s
define i64 @ten_turns(ptr %p) {
entry:
  br label %body
body:
  %i = phi i64 [ 0, %entry ], [ %next, %body ]
  %q = getelementptr i64, ptr %p, i64 %i
  store i64 %i, ptr %q
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, 10
  br i1 %done, label %exit, label %body
exit:
  ret i64 %next
}
; COUNTED-LABEL: define i64 @ten_turns(
; COUNTED:       body:
; COUNTED-NOT:     zelk
; COUNTED-NOT:     __thread_local
; COUNTED:       exit:
; COUNTED:         add i64 %__thread_local_fuel_used.old, 51
; COUNTED:         xor i64 %__thread_local_runtime_signature.old, {{-?[0-9]+$}}
; COUNTED-LABEL: declare
; CHECKED-LABEL: define i64 @ten_turns(
; CHECKED:       body:
; CHECKED:         add i64 %zelk.fuel, 5
; CHECKED:       zelk.fuel.check:
