; On aarch64 signature charges load their 64-bit constants PC-relative, from
; literal pools the assembler places after the function (`ldr xN, =value`),
; instead of from a table whose address each load would take first. The
; values are those of the table and of the immediate form (the same
; functions as constant_table.ll), so the signature is the same; a table can
; still be asked for. The instrumented code assembles for aarch64.
; RUN: %opt -passes=zelk-metering -S %s | FileCheck --check-prefix=LIT %s
; RUN: %opt -passes=zelk-metering -zelk-wide-constants=table -S %s \
; RUN:   | FileCheck --check-prefix=TABLE %s
; RUN: %opt -passes=zelk-metering %s -o %t.bc && %cc --target=aarch64-linux-gnu -c %t.bc -o %t.o

source_filename = "constant_table.ll"
target triple = "aarch64-unknown-linux-gnu"

declare void @external()

define void @two_flushes(i64 %x) {
entry:
  call void @external()
  br label %second
second:
  %b = add i64 %x, 2
  call void @external()
  ret void
}
; LIT-NOT:     @zelk.constants
; LIT-LABEL:   define void @two_flushes(
; LIT:         [[C1:%.*]] = call i64 asm "ldr $0, =4280432014505406640", "=r"()
; LIT-NEXT:    xor i64 %__thread_local_runtime_signature.old, [[C1]]
; LIT:         call void @external()
; LIT:         [[C2:%.*]] = call i64 asm "ldr $0, =18001316072551440143", "=r"()
; LIT-NEXT:    xor i64 %__thread_local_runtime_signature.old{{[0-9]*}}, [[C2]]
; LIT:         call void @external()

; TABLE: @zelk.constants.two_flushes = private unnamed_addr constant [2 x i64] [i64 4280432014505406640, i64 -445428001158111473]
