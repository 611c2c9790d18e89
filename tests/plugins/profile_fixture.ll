; A profiling plug-in whose profile is known by construction. It is
; compiled without optimisation, so every block costs the instructions
; written here (PHIs and returns are free):
;
;   entry_point   4 + 1 per call of recurse: 5     entered once
;   spin(k)       2 + 6 per turn: 2 + 6k           entered once
;   twice         2                                entered once
;   leaf          3 per entry                      entered twice (from twice)
;   recurse(n)    5 per level above 0, 2 at 0      entered n + 1 times (n = 3)
;
; so a call on k = num_variables charges 5 + (2 + 6k) + 2 + 6 + 17 = 32 + 6k
; units. help charges nothing. The hyperparameter text is not read: give none.

source_filename = "tests/plugins/profile_fixture.ll"

@sink = internal global i64 0

define internal void @leaf() noinline {
  %v = load volatile i64, ptr @sink
  %w = add i64 %v, 1
  store volatile i64 %w, ptr @sink
  ret void
}

define internal void @twice() noinline {
  call void @leaf()
  call void @leaf()
  ret void
}

define internal void @spin(i64 %k) noinline {
entry:
  %none = icmp eq i64 %k, 0
  br i1 %none, label %done, label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  %v = load volatile i64, ptr @sink
  %w = xor i64 %v, %i
  store volatile i64 %w, ptr @sink
  %next = add i64 %i, 1
  %again = icmp ult i64 %next, %k
  br i1 %again, label %loop, label %done
done:
  ret void
}

define internal void @recurse(i64 %n) noinline {
entry:
  %stop = icmp eq i64 %n, 0
  br i1 %stop, label %done, label %deeper
deeper:
  %less = sub i64 %n, 1
  call void @recurse(i64 %less)
  br label %done
done:
  ret void
}

define i64 @entry_point(ptr %challenge, ptr %context, ptr %table, ptr %text) {
  %at = getelementptr inbounds i8, ptr %challenge, i64 56
  %k = load i64, ptr %at
  call void @spin(i64 %k)
  call void @twice()
  call void @recurse(i64 3)
  ret i64 0
}

define void @help() {
  ret void
}
