#!/usr/bin/env bash
# The README's Slurm recipe on a one-node cluster of this machine: the job
# array of SCRIPT runs a zelk bench in shards, bench-merge joins them, and
# the result equals one zelk bench of the same seeds, timing aside. Then a
# task is lost: the merge must refuse and name it, and resubmitting that one
# index must make the merge whole again. Then the same for a bench of a set
# of files and for a zelk sweep.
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
ratios=3
sweep_seeds=8
sweep=(sweep --variables 40 --ratios 4000:4400:200 --seeds "$sweep_seeds")
set_files=6
file_seeds=3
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
# timing and the resource figures (CPU time, resident memory), and where
# the summary records how its run was made, the workers, wall time and
# number of merged files.
without_timing() {
  jq --compact-output 'del(.seconds, .seconds_per_call, .resources, .summary.seconds_per_call,
    .summary.calls_per_second, .summary.resources, .summary.par2,
    .summary.instances[]?.seconds_per_call, .summary.instances[]?.par2, .summary.run.jobs,
    .summary.run.wall_seconds, .summary.run.merged_files)' "$@"
}

# Runs zelk ARGS (a command and its options) in one process, the reference
# for its shards, and checks it printed LINES lines.
run_single() {
  local lines=$1
  shift
  "$zelk" "$@" --json >"../$1.jsonl" || fail "the single-process zelk $1 failed"
  [ "$(wc -l <"../$1.jsonl")" -eq "$lines" ] ||
    fail "the single-process zelk $1 printed not $lines lines"
  without_timing "../$1.jsonl" >"../$1.lines"
}

# Runs the array tasks INDICES (sbatch's --array form) of zelk ARGS and
# checks that all COUNT of them completed.
run_tasks() {
  local indices=$1 count=$2 states
  shift 2
  cluster_submit --array="$indices" --cpus-per-task=1 "$script" "$@"
  cluster_wait_job "$cluster_job"
  states=$(cluster_job_states "$cluster_job")
  if [ "$(grep -cx 'COMPLETED 0:0' <<<"$states")" -ne "$count" ] ||
    [ "$(wc -l <<<"$states")" -ne "$count" ]; then
    fail "job $cluster_job: expected $count tasks COMPLETED 0:0, got: $states" \
      "$(tail -n 5 shard-*.log)"
  fi
}

# COMMAND-merge of the shards' COMMAND-I.jsonl equals the single run of
# COMMAND (WHEN says at which point of the test).
merge_equals_single() {
  local command=$1 when=$2
  "$zelk" "$command-merge" --json "$command"-*.jsonl >"../$command-merged.jsonl" ||
    fail "$command-merge refused the shards ($when)"
  without_timing "../$command-merged.jsonl" >"../$command-merged.lines"
  diff "../$command.lines" "../$command-merged.lines" ||
    fail "$command-merge of the shards differs from one zelk $command ($when)"
}

cluster_start "$work/cluster"
mkdir -p "$work/jobs"
cd "$work/jobs" || fail "no $work/jobs"
# The environment reaches the tasks through sbatch, as on any cluster.
export ZELK=$zelk SHARDS=$shards

run_single $((seeds + 1)) "${bench[@]}"
run_tasks 0-$((shards - 1)) "$shards" "${bench[@]}"
merge_equals_single bench "the whole array"

# A task that died leaves its shard's output without the summary line.
lost=2
head -n -1 "bench-$lost.jsonl" >partial && mv partial "bench-$lost.jsonl"
if "$zelk" bench-merge bench-*.jsonl >/dev/null 2>../refused; then
  fail "bench-merge accepted a shard without its summary"
fi
grep -q "bench-$lost.jsonl" ../refused ||
  fail "bench-merge did not name the lost shard: $(cat ../refused)"

# A task that never ran leaves no file: the merge names the missing shard.
rm "bench-$lost.jsonl"
if "$zelk" bench-merge bench-*.jsonl >/dev/null 2>../refused; then
  fail "bench-merge accepted the shards without shard $lost"
fi
grep -q "shard $lost/$shards" ../refused ||
  fail "bench-merge did not name the missing shard: $(cat ../refused)"

run_tasks "$lost" 1 "${bench[@]}"
merge_equals_single bench "after resubmitting task $lost"
rm bench-*.jsonl

# A set of files, one of them compressed, benched the same way: the merge
# reads every file again (from the folder the tasks ran in) to verify.
rm -rf set # a run before this one in the same build folder left its own
mkdir set
for seed in $(seq 1 $set_files); do
  "$zelk" generate --track num_variables=50,clause_ratio_permille=4200 --seed "$seed" \
    -o "set/f$seed.cnf" || fail "zelk generate failed"
done
gzip set/f1.cnf
files=(bench set --seeds "$file_seeds")
run_single $((set_files * file_seeds + 1)) "${files[@]}"
run_tasks 0-$((shards - 1)) "$shards" "${files[@]}"
merge_equals_single bench "the file set's array"

# The same script shards a sweep, which sweep-merge puts together. A task
# that never ran leaves no file: the merge misses its calls.
run_single $((ratios * sweep_seeds + 1)) "${sweep[@]}"
run_tasks 0-$((shards - 1)) "$shards" "${sweep[@]}"
merge_equals_single sweep "the sweep's array"
rm "sweep-$lost.jsonl"
if "$zelk" sweep-merge sweep-*.jsonl >/dev/null 2>../refused; then
  fail "sweep-merge accepted the shards without shard $lost"
fi
run_tasks "$lost" 1 "${sweep[@]}"
merge_equals_single sweep "after resubmitting the sweep's task $lost"

echo "passed: $shards array tasks of a bench, of a file set and of a sweep, each merged to" \
  "what one process prints, and again after losing and resubmitting task $lost"
