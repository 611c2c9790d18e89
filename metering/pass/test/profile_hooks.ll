; The profiling flavour's hooks (-zelk-profile): every instrumented function
; enters the call tree at its start (after its allocas), leaves it right
; before the commit of each return (after the flush, also when the return
; follows a tail call), and an exception landing in it puts its node back on
; top. Its descriptor, in the table's section, names it and its source. The
; charges are those of the plain build; without the option nothing of this
; is added.
; RUN: %opt -zelk-profile -passes=zelk-metering -S %s | FileCheck %s
; RUN: %opt -zelk-profile -passes=zelk-metering -S %s | FileCheck %s --check-prefix=CHARGES
; RUN: %opt -passes=zelk-metering -S %s | FileCheck %s --check-prefix=CHARGES
; RUN: %opt -passes=zelk-metering -S %s | FileCheck %s --check-prefix=PLAIN

source_filename = "profile_hooks.ll"

$shared = comdat any

declare i32 @__gxx_personality_v0(...)
declare void @may_throw()
declare i32 @callee(i32)

; CHECK-DAG: @__profile_function.with_cleanup = private constant { ptr, ptr } { ptr @__profile_function.with_cleanup.name, ptr @__profile_function.with_cleanup.source }, section "zelk_profile_functions", align 8
; CHECK-DAG: @__profile_function.shared = linkonce_odr hidden constant { ptr, ptr } {{.*}}, section "zelk_profile_functions", comdat($shared), align 8
; CHECK-DAG: @__profile_function.shared.name = private unnamed_addr constant [7 x i8] c"shared\00"
; CHECK-DAG: @__profile_function.shared.source = private unnamed_addr constant [17 x i8] c"profile_hooks.ll\00"

define void @with_cleanup(i32 %x) personality ptr @__gxx_personality_v0 {
entry:
  %slot = alloca i32
  %y = add i32 %x, 1
  invoke void @may_throw() to label %ok unwind label %pad
ok:
  ret void
pad:
  %lp = landingpad { ptr, i32 } cleanup
  store i32 %y, ptr %slot
  resume { ptr, i32 } %lp
}
; CHECK-LABEL: define void @with_cleanup(
; CHECK:      entry:
; CHECK-NEXT:   %slot = alloca i32
; CHECK-NEXT:   %zelk.profile.token = call i64 @__profile_enter(ptr @__profile_function.with_cleanup)
; CHECK-NEXT:   %y = add i32 %x, 1
; CHECK:      ok:
; CHECK-NEXT:   call void @__profile_exit(i64 %zelk.profile.token)
; CHECK-NEXT:   call void @__commit_tls()
; CHECK-NEXT:   ret void
; CHECK:      pad:
; CHECK-NEXT:   %lp = landingpad { ptr, i32 }
; CHECK-NEXT:   cleanup
; CHECK-NEXT:   call void @__profile_landed(i64 %zelk.profile.token)
; CHECK-NEXT:   store i32 %y, ptr %slot
; CHECK-NOT:    __profile_exit
; CHECK:        resume

; The exit hook sees the function's last flush: it comes after the store.
define linkonce_odr i32 @shared(i32 %x) comdat {
  %y = mul i32 %x, 3
  %r = tail call i32 @callee(i32 %y)
  ret i32 %r
}
; CHECK-LABEL: define linkonce_odr i32 @shared(
; CHECK-NEXT:   %zelk.profile.token = call i64 @__profile_enter(ptr @__profile_function.shared)
; CHECK:        store i64 %__thread_local_runtime_signature.new
; CHECK-NEXT:   call void @__profile_exit(i64 %zelk.profile.token)
; CHECK-NEXT:   call void @__commit_tls()
; CHECK-NEXT:   %r = tail call i32 @callee(i32 %y)
; CHECK-NEXT:   ret i32 %r

; A function that charges nothing is not instrumented, so not entered.
define void @bare() {
  ret void
}
; CHECK-LABEL: define void @bare(
; CHECK-NEXT:   ret void

; The charges, with and without the hooks.
; CHARGES-LABEL: define void @with_cleanup(
; CHARGES:         add i64 %{{.*}}, 3
; CHARGES:       pad:
; CHARGES:         add i64 %{{.*}}, 3
; CHARGES-LABEL: define linkonce_odr i32 @shared(
; CHARGES:         add i64 %{{.*}}, 2

; PLAIN-NOT: __profile
