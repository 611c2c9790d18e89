; Block charges. A block costs its instructions less PHIs, debug and lifetime
; intrinsics, pseudo-probes and the ret; the charges of the blocks between two
; flushes fold into one update of each thread counter.
; RUN: %opt -passes=zelk-metering -zelk-wide-constants=immediate -S %s | FileCheck %s
; RUN: %opt -passes=zelk-metering -zelk-wide-constants=immediate -S %s | FileCheck --check-prefix=DECL %s

source_filename = "charges.ll"

declare void @llvm.lifetime.start.p0(i64, ptr nocapture)
declare void @llvm.lifetime.end.p0(i64, ptr nocapture)
declare void @llvm.dbg.value(metadata, metadata, metadata)
declare void @llvm.pseudoprobe(i64, i64, i32, i64)
declare void @llvm.memset.p0.i64(ptr nocapture writeonly, i8, i64, i1 immarg)

; Counted: alloca, add, mul. Not counted: lifetime, dbg.value, pseudoprobe, ret.
define i32 @straight(i32 %x) !dbg !5 {
entry:
  %slot = alloca i8, align 1
  call void @llvm.lifetime.start.p0(i64 1, ptr %slot)
  %a = add i32 %x, 1
  call void @llvm.dbg.value(metadata i32 %a, metadata !8, metadata !DIExpression()), !dbg !9
  %b = mul i32 %a, 3
  call void @llvm.lifetime.end.p0(i64 1, ptr %slot)
  call void @llvm.pseudoprobe(i64 1, i64 1, i32 0, i64 -1)
  ret i32 %b
}
; CHECK-LABEL: define i32 @straight(
; CHECK:      %b = mul i32 %a, 3
; CHECK:      %__thread_local_fuel_used.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_fuel_used)
; CHECK-NEXT:      %__thread_local_runtime_signature.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_runtime_signature)
; CHECK-NEXT:      [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT: [[FUEL_NEW:%.*]] = add i64 [[FUEL]], 3
; CHECK-NEXT: store i64 [[FUEL_NEW]], ptr %__thread_local_fuel_used.address
; CHECK-NEXT: [[SIG:%.*]] = load i64, ptr %__thread_local_runtime_signature.address
; CHECK-NEXT: [[SIG_NEW:%.*]] = xor i64 [[SIG]], -7176671360693637083
; CHECK-NEXT: store i64 [[SIG_NEW]], ptr %__thread_local_runtime_signature.address
; CHECK-NEXT: call void @__commit_tls()
; CHECK-NEXT: ret i32 %b

; A chain of blocks with no flush between them: one update with the sum of
; the costs (1 + 2 + 1) and the exclusive or of the three constants.
define i32 @chain(i32 %x) {
entry:
  br label %middle
middle:
  %a = add i32 %x, 7
  br label %last
last:
  %b = shl i32 %a, 1
  ret i32 %b
}
; CHECK-LABEL: define i32 @chain(
; CHECK-NEXT: entry:
; CHECK-NEXT:   br label %middle
; CHECK:      middle:
; CHECK-NEXT:   %a = add i32 %x, 7
; CHECK-NEXT:   br label %last
; CHECK:      last:
; CHECK-NEXT:   %b = shl i32 %a, 1
; CHECK-NEXT:   %__thread_local_fuel_used.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_fuel_used)
; CHECK-NEXT:   %__thread_local_runtime_signature.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_runtime_signature)
; CHECK-NEXT:   [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], 4
; CHECK:        xor i64 {{%.*}}, -7187075912635120602
; CHECK:        call void @__commit_tls()
; CHECK-NEXT:   ret i32 %b

; Joined paths: the pending charge reaches the join as a PHI of the two
; folded paths (entry 1 + then 2; entry 1 + else 3) and is flushed once.
define i32 @diamond(i1 %c, i32 %x) {
entry:
  br i1 %c, label %then, label %else
then:
  %t = add i32 %x, 1
  br label %join
else:
  %e = mul i32 %x, 5
  %e2 = sub i32 %e, 2
  br label %join
join:
  %r = phi i32 [ %t, %then ], [ %e2, %else ]
  ret i32 %r
}
; CHECK-LABEL: define i32 @diamond(
; CHECK-NOT:  @__thread_local
; The join's flush adds its potential, the else path's charge (fuel: entry 1
; + else 3), and the then edge carries the difference (1 + 2 - 4), so each
; path hands over its own total; likewise for the signature.
; CHECK:      join:
; CHECK-DAG:    [[SIG:%.*]] = phi i64 [ 0, %else ], [ 4772171167386354714, %then ]
; CHECK-DAG:    [[FUEL:%.*]] = phi i64 [ 0, %else ], [ -1, %then ]
; CHECK:        [[FUEL_DUE:%.*]] = add i64 [[FUEL]], 4
; CHECK-NEXT:   [[SIG_DUE:%.*]] = xor i64 [[SIG]], 2409059298902787831
; CHECK:        [[FUEL_OLD:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL_OLD]], [[FUEL_DUE]]
; CHECK:        xor i64 {{%.*}}, [[SIG_DUE]]
; CHECK:        call void @__commit_tls()
; CHECK-NEXT:   ret i32 %r

; A loop without calls keeps its charge in registers: the thread counters are
; touched once, after the loop. The latch adds the body's cost in place, so
; only one value per counter lives across the turn, and every turn, the last
; one too, is counted there: the exit adds nothing on the way out, and its
; flush adds the potential, the entry's 1. The empty asm hides the turn's sum
; from the code generator's induction-variable rewriting, which would bring
; the value before the charge back to life for the exit.
define i64 @loop(i64 %n) {
entry:
  br label %head
head:
  %i = phi i64 [ 0, %entry ], [ %next, %head ]
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %head
exit:
  ret i64 %next
}
; CHECK-LABEL: define i64 @loop(
; CHECK:      head:
; CHECK-NEXT:   [[SIG_IN:%zelk.sig]] = phi i64 [ [[SIG_TURN:%.*]], %head ], [ 0, %entry ]
; CHECK-NEXT:   [[FUEL_IN:%zelk.fuel]] = phi i64 [ [[FUEL_OUT:%.*]], %head ], [ 0, %entry ]
; CHECK-NOT:    @__thread_local
; CHECK:        [[FUEL_TURN:%.*]] = add i64 [[FUEL_IN]], 3
; CHECK-NEXT:   [[FUEL_OUT]] = call i64 asm "", "=r,0"(i64 [[FUEL_TURN]])
; CHECK-NEXT:   [[SIG_TURN]] = xor i64 [[SIG_IN]], {{-?[0-9]+}}
; CHECK-NEXT:   br i1 %done, label %exit, label %head
; CHECK:      exit:
; CHECK-NEXT:   [[FUEL_DUE:%.*]] = add i64 [[FUEL_OUT]], 1
; CHECK-NEXT:   xor i64 [[SIG_TURN]]
; CHECK:        [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], [[FUEL_DUE]]

; A loop body of three blocks adds one charge per turn, the whole body's
; (a 2 + b 2 + c 3), in its latch; the blocks on the way add nothing.
define i64 @long_body(i64 %n) {
entry:
  br label %a
a:
  %i = phi i64 [ 0, %entry ], [ %next, %c ]
  %x = mul i64 %i, 3
  br label %b
b:
  %y = add i64 %x, 1
  br label %c
c:
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %a
exit:
  ret i64 %y
}
; CHECK-LABEL: define i64 @long_body(
; CHECK:      a:
; CHECK-NEXT:   %zelk.sig = phi i64
; CHECK-NEXT:   [[FUEL:%zelk.fuel]] = phi i64 [ {{%.*}}, %c ], [ 0, %entry ]
; CHECK-NOT:    zelk
; CHECK:      c:
; CHECK-NEXT:   %next = add i64 %i, 1
; CHECK-NEXT:   %done = icmp eq i64 %next, %n
; CHECK-NEXT:   add i64 [[FUEL]], 7
; CHECK-NEXT:   call i64 asm
; CHECK-NEXT:   xor i64 %zelk.sig, {{-?[0-9]+}}
; CHECK-NEXT:   br i1 %done, label %exit, label %a
; CHECK:      exit:

; Intrinsics and inline assembly call no function of ours: no flush before
; them, so the only update is at the return (memset, asm, br; then ret).
define void @intrinsics(ptr %p) {
entry:
  call void @llvm.memset.p0.i64(ptr %p, i8 0, i64 16, i1 false)
  call void asm sideeffect "nop", ""()
  br label %done
done:
  ret void
}
; CHECK-LABEL: define void @intrinsics(
; CHECK-NEXT: entry:
; CHECK-NEXT:   call void @llvm.memset
; CHECK-NEXT:   call void asm sideeffect "nop", ""()
; CHECK-NEXT:   br label %done
; CHECK:      done:
; CHECK-NEXT:   %__thread_local_fuel_used.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_fuel_used)
; CHECK-NEXT:   %__thread_local_runtime_signature.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_runtime_signature)
; CHECK-NEXT:   [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], 3

; The C library's allocation and memory routines never call back into the
; plug-in: the charge stays pending across them (malloc, memcmp, free, br;
; then ret), while a call to any other declaration flushes first.
declare ptr @malloc(i64)
declare i32 @memcmp(ptr, ptr, i64)
declare void @free(ptr)
declare void @external(ptr)
define void @leaf_routines() {
entry:
  %p = call ptr @malloc(i64 32)
  %d = call i32 @memcmp(ptr %p, ptr %p, i64 32)
  call void @free(ptr %p)
  br label %done
done:
  ret void
}
; CHECK-LABEL: define void @leaf_routines(
; CHECK-NEXT: entry:
; CHECK-NEXT:   %p = call ptr @malloc(i64 32)
; CHECK-NEXT:   %d = call i32 @memcmp(ptr %p, ptr %p, i64 32)
; CHECK-NEXT:   call void @free(ptr %p)
; CHECK-NEXT:   br label %done
; CHECK:      done:
; CHECK-NEXT:   %__thread_local_fuel_used.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_fuel_used)
; CHECK-NEXT:   %__thread_local_runtime_signature.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_runtime_signature)
; CHECK-NEXT:   [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], 4

define void @other_routine(ptr %p) {
entry:
  call void @external(ptr %p)
  ret void
}
; CHECK-LABEL: define void @other_routine(
; CHECK-NEXT: entry:
; CHECK-NEXT:   %__thread_local_fuel_used.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_fuel_used)
; CHECK-NEXT:   %__thread_local_runtime_signature.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_runtime_signature)
; CHECK-NEXT:   [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT:   add i64 [[FUEL]], 1
; CHECK:        call void @external(ptr %p)

; A function defined here commits on its own exits: a call to it flushes
; first, as to any other code of ours.
define void @ours(ptr %p) {
  store i8 0, ptr %p
  ret void
}
define void @calls_ours(ptr %p) {
  call void @ours(ptr %p)
  ret void
}
; CHECK-LABEL: define void @calls_ours(
; CHECK:      store i64
; CHECK:      call void @ours(ptr %p)

; The runtime's counters are declared hidden, local-dynamic thread-locals.
; DECL-DAG: @__thread_local_fuel_used = external hidden thread_local(localdynamic) global i64, align 8
; DECL-DAG: @__thread_local_runtime_signature = external hidden thread_local(localdynamic) global i64, align 8
; DECL-DAG: declare hidden void @__commit_tls() #[[COMMIT_ATTRS:[0-9]+]]
; DECL-DAG: attributes #[[COMMIT_ATTRS]] = { nounwind }

!llvm.dbg.cu = !{!0}
!llvm.module.flags = !{!3, !4}
!0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, producer: "test", isOptimized: false, runtimeVersion: 0, emissionKind: FullDebug)
!1 = !DIFile(filename: "charges.c", directory: "/")
!3 = !{i32 2, !"Debug Info Version", i32 3}
!4 = !{i32 7, !"Dwarf Version", i32 5}
!5 = distinct !DISubprogram(name: "straight", scope: !1, file: !1, line: 1, type: !6, unit: !0, spFlags: DISPFlagDefinition)
!6 = !DISubroutineType(types: !7)
!7 = !{null}
!8 = !DILocalVariable(name: "a", scope: !5, file: !1, line: 2, type: !10)
!9 = !DILocation(line: 2, column: 1, scope: !5)
!10 = !DIBasicType(name: "int", size: 32, encoding: DW_ATE_signed)
