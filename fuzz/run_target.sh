#!/usr/bin/env bash
# Runs one fuzz target for a set time and prints what it did.
# Usage: run_target.sh BINARY SEEDS WORK [libFuzzer options...]
#   SEEDS  the committed seed corpus (read only)
#   WORK   the build's folder for this target: the growing corpus, the
#          inputs that broke something, the log of the last run
# ZELK_FUZZ_SECONDS (default 15) is the time for the run.
set -euo pipefail
binary=$1
seeds=$2
work=$3
shift 3
seconds=${ZELK_FUZZ_SECONDS:-15}
name=$(basename "$binary")
mkdir -p "$work/corpus" "$work/findings"
log=$work/last-run.log
started=$work/.started
touch "$started"

# The plug-in's fault reports on stderr would flood the log (close_fd_mask=2
# silences the target; libFuzzer and the sanitizers keep their own channel).
corpora=("$work/corpus")
if [ -d "$seeds" ]; then
  corpora+=("$seeds")
fi
status=0
"$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
  -close_fd_mask=2 -artifact_prefix="$work/findings/" "$@" "${corpora[@]}" >"$log" 2>&1 ||
  status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
inputs=$(find "$work/corpus" -type f | wc -l)
echo "$name: ${executions:-?} executions in ${seconds} s; corpus ${inputs} inputs"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  # Run each finding once more with stderr open, so the broken invariant's
  # message shows.
  find "$work/findings" -type f -newer "$started" | while read -r finding; do
    echo "--- $finding"
    "$binary" "$finding" 2>&1 | tail -n 40 || true
  done
  exit "$status"
fi
