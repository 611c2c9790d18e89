#!/usr/bin/env bash
# The README's Slurm recipe on a one-node cluster of this machine: the job
# array of SCRIPT runs a zelk bench in shards, bench-merge joins them, and
# the result equals one zelk bench of the same seeds, timing aside. Then a task
# is lost: the merge must refuse and name it, and resubmitting that one index
# must make the merge whole again.
#   job_array_test.sh ZELK SCRIPT WORK_DIR
# Exits 77 (skipped) when the machine cannot run the cluster.
set -uo pipefail
zelk=$1
script=$2
work=$3
here=$(dirname "$0")

track=num_variables=60,clause_ratio_permille=4267
seeds=40
bench=(bench --track "$track" --seeds "$seeds" --first-seed 7)
shards=4

skip() {
  echo "skipped: $*"
  exit 77
}

# Prints FAIL: with the first argument, then any further ones (details).
fail() {
  echo "FAIL: $1" >&2
  shift
  [ $# -eq 0 ] || printf '%s\n' "$@" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] ||
  skip "needs root: slurmd starts the job steps as the submitting user"
for command in munged mungekey munge slurmctld slurmd sbatch squeue sinfo scontrol scancel jq; do
  command -v "$command" >/dev/null ||
    skip "$command is not installed (scripts/bootstrap --slurm installs it)"
done
[ $$ -eq 1 ] || unshare --pid --fork --mount-proc true 2>/dev/null ||
  skip "cannot make a PID namespace (unshare) to hold the cluster's processes"

# shellcheck source-path=SCRIPTDIR source=cluster.sh
. "$here/cluster.sh"
cluster_isolate "$0" "$@"
finish() {
  local status=$?
  cluster_stop || status=1
  exit $status
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

# The lines without what differs between two runs of the same seeds: the
# timing, and where the summary records how its run was made, the workers,
# wall time and number of merged files.
without_timing() {
  jq --compact-output 'del(.seconds, .summary.seconds_per_call, .summary.calls_per_second,
    .summary.run.jobs, .summary.run.wall_seconds, .summary.run.merged_files)' "$@"
}

# Runs the array tasks INDICES (sbatch's --array form) of the bench and
# checks that all COUNT of them completed.
run_tasks() {
  local states
  cluster_submit --array="$1" --cpus-per-task=1 "$script" "${bench[@]}"
  cluster_wait_job "$cluster_job"
  states=$(cluster_job_states "$cluster_job")
  if [ "$(grep -cx 'COMPLETED 0:0' <<<"$states")" -ne "$2" ] ||
    [ "$(wc -l <<<"$states")" -ne "$2" ]; then
    fail "job $cluster_job: expected $2 tasks COMPLETED 0:0, got: $states" \
      "$(tail -n 5 shard-*.log)"
  fi
}

cluster_start "$work/cluster"
mkdir -p "$work/jobs"
cd "$work/jobs" || fail "no $work/jobs"

"$zelk" "${bench[@]}" --json >../single.jsonl || fail "the single-process zelk bench failed"
[ "$(wc -l <../single.jsonl)" -eq $((seeds + 1)) ] ||
  fail "the single-process zelk bench printed no line per seed and summary"
without_timing ../single.jsonl >../single.calls

# The environment reaches the tasks through sbatch, as on any cluster.
export ZELK=$zelk SHARDS=$shards

merge_equals_single() {
  "$zelk" bench-merge --json bench-*.jsonl >../merged.jsonl ||
    fail "bench-merge refused the shards ($1)"
  without_timing ../merged.jsonl >../merged.calls
  diff ../single.calls ../merged.calls ||
    fail "bench-merge of the shards differs from one zelk bench ($1)"
}

run_tasks 0-$((shards - 1)) "$shards"
merge_equals_single "the whole array"

# A task that died leaves its shard's output without the summary line.
lost=2
head -n -1 "bench-$lost.jsonl" >partial && mv partial "bench-$lost.jsonl"
if "$zelk" bench-merge bench-*.jsonl >/dev/null 2>../refused; then
  fail "bench-merge accepted a shard without its summary"
fi
grep -q "bench-$lost.jsonl" ../refused ||
  fail "bench-merge did not name the lost shard: $(cat ../refused)"

run_tasks "$lost" 1
merge_equals_single "after resubmitting task $lost"

echo "passed: $shards array tasks, and task $lost resubmitted, merge to one zelk bench"
