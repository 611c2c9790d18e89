#!/bin/bash
#SBATCH --array=0-15
#SBATCH --cpus-per-task=32
#SBATCH --output=bench-%a.log
# zelk bench as a job array: task I runs shard I/SHARDS into bench-I.jsonl.
# SHARDS is the array's size, fixed here so that a resubmitted index runs
# the same shard. ZELK, TRACK, SEEDS and SHARDS come from sbatch's
# environment; arguments after the script's name go to zelk bench.
set -euo pipefail
zelk=${ZELK:-build/release/bin/zelk}
track=${TRACK:-num_variables=10000,clause_ratio_permille=4267}
seeds=${SEEDS:-100000}
shards=${SHARDS:-16}
shard=${SLURM_ARRAY_TASK_ID:?submit this script with sbatch}
# One worker per processor of the task, also where tasks are not bound.
"$zelk" bench --track "$track" --seeds "$seeds" --shard "$shard/$shards" \
  ${SLURM_CPUS_PER_TASK:+--jobs=$SLURM_CPUS_PER_TASK} --json "$@" \
  >"bench-$shard.jsonl"
