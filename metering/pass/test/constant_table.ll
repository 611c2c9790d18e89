; Signature charges take their 64-bit constants from one private table per
; function (no target has an exclusive or with a 64-bit immediate); each
; distinct value is one entry, in the order of first use, and the values are
; those the immediate form would use. A constant that fits a sign-extended
; 32-bit immediate stays in the instruction.
; RUN: %opt -passes=zelk-metering -S %s | FileCheck --check-prefix=TABLE %s
; RUN: %opt -passes=zelk-metering -zelk-wide-constants=immediate -S %s | FileCheck --check-prefix=IMM %s

source_filename = "constant_table.ll"

declare void @external()

; Two calls, each flushing the blocks before it: two constants, and the
; return, which has nothing left to fold.
define void @two_flushes(i64 %x) {
entry:
  call void @external()
  br label %second
second:
  %b = add i64 %x, 2
  call void @external()
  ret void
}
; TABLE:      @zelk.constants.two_flushes = private unnamed_addr constant [2 x i64] [i64 4280432014505406640, i64 -445428001158111473], align 8
; TABLE:      @zelk.constants.loop = private unnamed_addr constant [2 x i64] [i64 [[TURN:-?[0-9]+]], i64 {{-?[0-9]+}}], align 8
; TABLE-LABEL: define void @two_flushes(
; TABLE:        [[C1:%.*]] = load i64, ptr @zelk.constants.two_flushes, align 8
; TABLE-NEXT:   xor i64 %__thread_local_runtime_signature.old, [[C1]]
; TABLE:        call void @external()
; TABLE:        [[C2:%.*]] = load i64, ptr getelementptr inbounds ([2 x i64], ptr @zelk.constants.two_flushes, i64 0, i64 1), align 8
; TABLE-NEXT:   xor i64 %__thread_local_runtime_signature.old{{[0-9]*}}, [[C2]]
; TABLE:        call void @external()
; TABLE-NEXT:   call void @__commit_tls()

; IMM-LABEL: define void @two_flushes(
; IMM:        xor i64 %__thread_local_runtime_signature.old, 4280432014505406640
; IMM:        call void @external()
; IMM:        xor i64 %__thread_local_runtime_signature.old{{[0-9]*}}, -445428001158111473
; IMM-NOT:    @zelk.constants

; The latch's charge and the exit's correction are the same value: one entry.
; (A loop left as often as it turns takes its turn's charge back off on the
; way out.)
define i64 @loop(i64 %n) {
entry:
  br label %body
body:
  %i = phi i64 [ 0, %entry ], [ %next, %body ]
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %body, !prof !0
exit:
  ret i64 %next
}
!0 = !{!"branch_weights", i32 1, i32 1}
; TABLE-LABEL: define i64 @loop(
; TABLE:      body:
; TABLE:        [[T1:%.*]] = load i64, ptr @zelk.constants.loop, align 8
; TABLE-NEXT:   xor i64 %zelk.sig, [[T1]]
; TABLE:      exit:
; TABLE:        [[T2:%.*]] = load i64, ptr @zelk.constants.loop, align 8
; TABLE-NEXT:   xor i64 %zelk.sig.turn, [[T2]]
; TABLE:        load i64, ptr getelementptr inbounds ([2 x i64], ptr @zelk.constants.loop, i64 0, i64 1), align 8
; IMM-LABEL: define i64 @loop(
; IMM:        xor i64 %zelk.sig, [[TURN:-?[0-9]+]]
; IMM:        xor i64 %zelk.sig.turn, [[TURN]]
