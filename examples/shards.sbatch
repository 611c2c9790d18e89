#!/bin/bash
#SBATCH --array=0-15
#SBATCH --cpus-per-task=32
#SBATCH --output=shard-%a.log
# A zelk run split over a job array: the arguments are the zelk command and
# its options (by default the bench below; `bench DIR --seeds K` for a set of
# files, `sweep ...` for a sweep), and task I adds --shard I/SHARDS --json and
# writes COMMAND-I.jsonl. SHARDS is the array's size, fixed here so that a
# resubmitted index runs the same shard. ZELK and SHARDS come from sbatch's
# environment.
set -euo pipefail
zelk=${ZELK:-build/release/bin/zelk}
shards=${SHARDS:-16}
shard=${SLURM_ARRAY_TASK_ID:?submit this script with sbatch}
[ $# -gt 0 ] ||
  set -- bench --track num_variables=10000,clause_ratio_permille=4267 --seeds 100000
# One worker per processor of the task, also where tasks are not bound.
"$zelk" "$@" --shard "$shard/$shards" \
  ${SLURM_CPUS_PER_TASK:+--jobs=$SLURM_CPUS_PER_TASK} --json >"$1-$shard.jsonl"
