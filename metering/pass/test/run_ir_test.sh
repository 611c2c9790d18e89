#!/usr/bin/env bash
# Runs the RUN lines of one IR test, the way LLVM's own tests are written:
#   ; RUN: %opt -S %s | FileCheck %s
# Substitutions: %opt (opt with the pass plug-in loaded), %clang (clang with
# the pass as a plug-in compile would load it), %cc (the same clang without
# the pass), %plugin, %s (this file),
# %t (a scratch path), FileCheck and not (from LLVM's tools). Every RUN line
# must succeed; a line ending in a backslash continues on the next.
#
# Usage: run_ir_test.sh LLVM_TOOLS_DIR CLANG PLUGIN TEST_FILE
set -euo pipefail

tools=$1 clang=$2 plugin=$3
test_file=$(realpath "$4")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

opt_cmd="$tools/opt -load=$plugin -load-pass-plugin=$plugin"
clang_cmd="$clang -fpass-plugin=$plugin -Xclang -load -Xclang $plugin"

# Collect the RUN lines, joining continuations.
mapfile -t runs < <(sed -n 's/^[;/#]*[[:space:]]*RUN:[[:space:]]\{0,1\}//p' "$test_file" |
  awk '{ if (sub(/\\$/, "")) { pending = pending $0 } else { print pending $0; pending = "" } }')
if [[ ${#runs[@]} -eq 0 ]]; then
  echo "no RUN lines in $test_file" >&2
  exit 1
fi

for run in "${runs[@]}"; do
  command=${run//%opt/$opt_cmd}
  command=${command//%clang/$clang_cmd}
  command=${command//%cc/$clang}
  command=${command//%plugin/$plugin}
  command=${command//%s/$test_file}
  command=${command//%t/$scratch/t}
  command=$(sed -E "s#(^|[|;&[:space:]])(FileCheck|not)([[:space:]])#\\1$tools/\\2\\3#g" <<<"$command")
  echo "RUN: $command"
  (cd "$scratch" && bash -o pipefail -c "$command")
done
