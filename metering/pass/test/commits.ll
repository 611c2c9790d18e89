; Commits: __commit_tls runs before every ret, and before a call in tail
; position (musttail, or a tail call whose result is returned) so the call
; stays a jump. A return block shared by tail calls is duplicated into them.
; A function that never returns commits nothing.
; RUN: %opt -passes=zelk-metering -S %s | FileCheck %s

source_filename = "commits.ll"

declare i32 @callee(i32)
declare i32 @other(i32)
declare ptr @get_bytes()
declare void @raise_fault() noreturn

; An ordinary call flushes before it; the return then only commits, since
; nothing is pending after the call.
define i32 @call_then_return(i32 %x) {
  %r = call i32 @callee(i32 %x)
  %s = add i32 %r, 1
  ret i32 %s
}
; CHECK-LABEL: define i32 @call_then_return(
; CHECK-NEXT: %__thread_local_fuel_used.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_fuel_used)
; CHECK-NEXT: %__thread_local_runtime_signature.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_runtime_signature)
; CHECK-NEXT: [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT: add i64 [[FUEL]], 2
; CHECK:      xor i64
; CHECK-NEXT: store i64
; CHECK-NEXT: %r = call i32 @callee(i32 %x)
; CHECK-NEXT: %s = add i32 %r, 1
; CHECK-NEXT: call void @__commit_tls()
; CHECK-NEXT: ret i32 %s

define i32 @forward(i32 %x) {
  %y = add i32 %x, 1
  %r = musttail call i32 @callee(i32 %y)
  ret i32 %r
}
; CHECK-LABEL: define i32 @forward(
; CHECK-NEXT: %y = add i32 %x, 1
; CHECK-NEXT: %__thread_local_fuel_used.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_fuel_used)
; CHECK-NEXT: %__thread_local_runtime_signature.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_runtime_signature)
; CHECK-NEXT: [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT: add i64 [[FUEL]], 2
; CHECK:      call void @__commit_tls()
; CHECK-NEXT: %r = musttail call i32 @callee(i32 %y)
; CHECK-NEXT: ret i32 %r

; musttail may return through a pointer cast.
define ptr @forward_cast() {
  %p = musttail call ptr @get_bytes()
  %q = bitcast ptr %p to ptr
  ret ptr %q
}
; CHECK-LABEL: define ptr @forward_cast(
; CHECK:      call void @__commit_tls()
; CHECK-NEXT: %p = musttail call ptr @get_bytes()
; CHECK-NEXT: %q = bitcast ptr %p to ptr
; CHECK-NEXT: ret ptr %q

define i32 @tail_position(i32 %x) {
  %r = tail call i32 @callee(i32 %x)
  ret i32 %r
}
; CHECK-LABEL: define i32 @tail_position(
; CHECK:      call void @__commit_tls()
; CHECK-NEXT: %r = tail call i32 @callee(i32 %x)
; CHECK-NEXT: ret i32 %r

; An assumption between the call and its return is no act of its own.
declare void @llvm.assume(i1)
define i32 @tail_then_assume(i32 %x) {
  %r = tail call i32 @callee(i32 %x)
  call void @llvm.assume(i1 true)
  ret i32 %r
}
; CHECK-LABEL: define i32 @tail_then_assume(
; CHECK:      call void @__commit_tls()
; CHECK-NEXT: %r = tail call i32 @callee(i32 %x)

; A tail call whose result is not the one returned is not in tail position.
define i32 @tail_marked_not_returned(i32 %x) {
  %r = tail call i32 @callee(i32 %x)
  ret i32 %x
}
; CHECK-LABEL: define i32 @tail_marked_not_returned(
; CHECK:      %r = tail call i32 @callee(i32 %x)
; CHECK-NEXT: call void @__commit_tls()
; CHECK-NEXT: ret i32 %x

; Both predecessors end in a tail call feeding the shared return: each gets
; a return of its own, and the commit before its call.
define i32 @shared_return(i1 %c, i32 %x) {
entry:
  br i1 %c, label %a, label %b
a:
  %ra = tail call i32 @callee(i32 %x)
  br label %done
b:
  %rb = tail call i32 @other(i32 %x)
  br label %done
done:
  %r = phi i32 [ %ra, %a ], [ %rb, %b ]
  ret i32 %r
}
; CHECK-LABEL: define i32 @shared_return(
; CHECK:      a:
; CHECK:        call void @__commit_tls()
; CHECK-NEXT:   %ra = tail call i32 @callee(i32 %x)
; CHECK-NEXT:   ret i32 %ra
; CHECK:      b:
; CHECK:        call void @__commit_tls()
; CHECK-NEXT:   %rb = tail call i32 @other(i32 %x)
; CHECK-NEXT:   ret i32 %rb
; CHECK-NOT:  done:
; CHECK:      }

; A tail call followed by a branch that may go elsewhere is not the block's
; last act: the branch stays, and the shared return commits.
define i32 @branch_after_tail_call(i1 %c, i32 %x) {
entry:
  %r = tail call i32 @callee(i32 %x)
  br i1 %c, label %done, label %other
other:
  %s = add i32 %r, 1
  br label %done
done:
  %v = phi i32 [ %r, %entry ], [ %s, %other ]
  ret i32 %v
}
; CHECK-LABEL: define i32 @branch_after_tail_call(
; CHECK:      %r = tail call i32 @callee(i32 %x)
; CHECK:      br i1 %c, label %done, label %other
; CHECK:      done:
; CHECK:      call void @__commit_tls()
; CHECK-NEXT: ret i32 %v

; Only the tail-call predecessor gets its own return; the other keeps the
; shared one, which commits before its ret.
define i32 @partly_shared_return(i1 %c, i32 %x) {
entry:
  br i1 %c, label %a, label %b
a:
  %ra = tail call i32 @callee(i32 %x)
  br label %done
b:
  %rb = add i32 %x, 3
  br label %done
done:
  %r = phi i32 [ %ra, %a ], [ %rb, %b ]
  ret i32 %r
}
; CHECK-LABEL: define i32 @partly_shared_return(
; CHECK:      a:
; CHECK:        call void @__commit_tls()
; CHECK-NEXT:   %ra = tail call i32 @callee(i32 %x)
; CHECK-NEXT:   ret i32 %ra
; CHECK:      done:
; CHECK-NOT:    phi
; CHECK:        call void @__commit_tls()
; CHECK-NEXT:   ret i32 %rb

; Several returns: each commits.
define i32 @two_returns(i1 %c) {
entry:
  br i1 %c, label %one, label %two
one:
  ret i32 1
two:
  ret i32 2
}
; CHECK-LABEL: define i32 @two_returns(
; CHECK:      one:
; CHECK:        call void @__commit_tls()
; CHECK-NEXT:   ret i32 1
; CHECK:      two:
; CHECK:        call void @__commit_tls()
; CHECK-NEXT:   ret i32 2

; A fault raiser: charges are flushed before the call that never returns,
; and nothing commits.
define void @raiser(i32 %x) {
  %y = mul i32 %x, 3
  call void @raise_fault()
  unreachable
}
; CHECK-LABEL: define void @raiser(
; CHECK-NEXT: %y = mul i32 %x, 3
; CHECK-NEXT: %__thread_local_fuel_used.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_fuel_used)
; CHECK-NEXT: %__thread_local_runtime_signature.address = call align 8 ptr @llvm.threadlocal.address.p0(ptr align 8 @__thread_local_runtime_signature)
; CHECK-NEXT: [[FUEL:%.*]] = load i64, ptr %__thread_local_fuel_used.address
; CHECK-NEXT: add i64 [[FUEL]], 3
; CHECK:      call void @raise_fault()
; CHECK-NOT:  __commit_tls
; CHECK:      }
