; Block constants depend on the source path relative to the project root, the
; function's name and the block's ordinal, never on where the checkout lives:
; the same file in two checkouts gets the same constants. The values are
; pinned, since the signatures a host records depend on them; the plain
; placement (a charge in every block) shows them unchanged.
; RUN: sed 's#@ROOT@#/home/alice/zelk#' %s \
; RUN:   | %opt -passes=zelk-metering -zelk-wide-constants=immediate -zelk-charge-placement=blocks -zelk-root=/home/alice/zelk -S | FileCheck %s
; RUN: sed 's#@ROOT@#/srv/ci/run-17/checkout#' %s \
; RUN:   | %opt -passes=zelk-metering -zelk-wide-constants=immediate -zelk-charge-placement=blocks -zelk-root=/srv/ci/run-17/checkout/ -S | FileCheck %s
; RUN: sed 's#@ROOT@#/srv/ci/run-17/checkout#' %s \
; RUN:   | %opt -passes=zelk-metering -zelk-wide-constants=immediate -zelk-charge-placement=blocks -zelk-root=/srv/ci/./run-17/tmp/../checkout -S \
; RUN:   | FileCheck %s
; Without a root the path is taken as it is written.
; RUN: sed 's#@ROOT@/##' %s | %opt -passes=zelk-metering -zelk-wide-constants=immediate -zelk-charge-placement=blocks -S | FileCheck %s
; A source outside the root contributes only its file name.
; RUN: sed 's#@ROOT@#/home/alice/zelk#' %s \
; RUN:   | %opt -passes=zelk-metering -zelk-wide-constants=immediate -zelk-charge-placement=blocks -zelk-root=/home/bob -S | FileCheck --check-prefix=OUTSIDE %s
; A root that is only the start of the source's folder name holds it not.
; RUN: sed 's#@ROOT@#/home/alice/zelk#' %s \
; RUN:   | %opt -passes=zelk-metering -zelk-wide-constants=immediate -zelk-charge-placement=blocks -zelk-root=/home/alice/zel -S | FileCheck --check-prefix=OUTSIDE %s
; The path does count: another relative path gives other constants.
; RUN: sed 's#@ROOT@#/home/alice/zelk#' %s \
; RUN:   | %opt -passes=zelk-metering -zelk-wide-constants=immediate -zelk-charge-placement=blocks -zelk-root=/home/alice -S | FileCheck --check-prefix=OTHER %s

source_filename = "@ROOT@/zelk-algorithms/satisfiability/mt_sat/local_search.cpp"

define i32 @_Z4stepi(i32 %x) {
entry:
  %c = icmp sgt i32 %x, 0
  br i1 %c, label %positive, label %done
positive:
  %y = sub i32 %x, 1
  br label %done
done:
  %r = phi i32 [ %y, %positive ], [ 0, %entry ]
  ret i32 %r
}
; The join sees entry alone, or entry then positive.
; CHECK-LABEL: define i32 @_Z4stepi(
; CHECK: phi i64 [ {{-?[0-9]+}}, %positive ], [ 8649872076991951348, %entry ]
; CHECK: phi i64 [ 4, %positive ], [ 2, %entry ]
; OUTSIDE: phi i64 [ {{-?[0-9]+}}, %positive ], [ 5138731562950480815, %entry ]
; OTHER: phi i64 [ {{-?[0-9]+}}, %positive ], [ -6286140317533671153, %entry ]

; Another function in the same file: other constants.
define i32 @_Z4stopi(i32 %x) {
  %y = add i32 %x, 1
  ret i32 %y
}
; CHECK-LABEL: define i32 @_Z4stopi(
; CHECK: xor i64 {{%.*}}, 6817510772726743740
