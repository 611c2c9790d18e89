# shellcheck shell=bash
# A one-node Slurm cluster on this machine, for tests: sourced, not run.
#
#   cluster_isolate ARGS  re-runs ARGS (the calling script) as the first
#                         process of a PID namespace of its own, unless it is
#                         that already
#   cluster_start DIR     munged, slurmctld and slurmd on 127.0.0.1, their
#                         configuration and logs in DIR; returns once the
#                         node is idle. Sets SLURM_CONF for the clients.
#   cluster_submit ARGS   sbatch ARGS; sets cluster_job to the job's id
#   cluster_wait_job ID   waits until job ID (every task of an array) has
#                         left the queue
#   cluster_job_states ID one "JobState ExitCode" line per task of job ID
#   cluster_stop          cancels what still runs, stops the daemons, and
#                         fails if any process of the cluster outlives them
#
# Job steps (slurmstepd) detach from slurmd and outlive it. In the namespace
# they are the script's own orphans, so cluster_stop finds and ends them, and
# the kernel ends whatever is left when the script ends, even by SIGKILL.
# Everything that waits is bounded by CLUSTER_DEADLINE (seconds since the
# script started). Sockets and the spool live in a short temporary folder:
# a Unix socket's path must fit in 108 bytes, and munged wants its socket's
# folder reachable by everyone.

CLUSTER_DEADLINE=${CLUSTER_DEADLINE:-120}
CLUSTER_NODE=zelk-node
cluster_pids=()
cluster_jobs=()
cluster_job=
cluster_dir=
cluster_run=

cluster_isolate() {
  [ $$ -eq 1 ] || exec unshare --pid --fork --kill-child --mount-proc "$@"
}

# Prints the last lines of every daemon's log, for a failure's report.
cluster_logs() {
  local log
  for log in "$cluster_dir"/log/*; do
    [ -s "$log" ] || continue
    echo "--- ${log##*/}"
    tail -n 15 "$log"
  done
}

cluster_fail() {
  echo "cluster: $*" >&2
  [ -z "$cluster_dir" ] || cluster_logs >&2
  exit 1
}

cluster_time_left() {
  [ "$SECONDS" -lt "$CLUSTER_DEADLINE" ]
}

# Client commands wait for an unresponsive controller for a long time.
cluster_client() {
  timeout 20 "$@"
}

# The local TCP ports in use, IPv4 and IPv6, one decimal a line.
ports_in_use() {
  local table hex
  for table in /proc/net/tcp /proc/net/tcp6; do
    [ -r "$table" ] || continue
    awk 'NR > 1 { split($2, address, ":"); print address[2] }' "$table"
  done | while read -r hex; do echo $((16#$hex)); done | sort -u
}

# Two free neighbouring ports from an unusual range, the start varied by
# process so that two runs on one machine seldom try the same pair.
free_port_pair() {
  local used port tries
  used=$(ports_in_use)
  port=$((47000 + (RANDOM % 500) * 2))
  for ((tries = 0; tries < 500; tries++)); do
    if ! grep -qx -e "$port" -e "$((port + 1))" <<<"$used"; then
      echo "$port"
      return 0
    fi
    port=$((port + 2 > 47998 ? 47000 : port + 2))
  done
  return 1
}

# Both daemons listen on 127.0.0.1 only (the NoInAddrAny parameters). Jobs
# run as root and without cgroups: a job's processes are its process group
# and tasks are not bound, which works in a container.
write_slurm_conf() {
  local port=$1
  cat >"$cluster_dir/slurm.conf" <<EOF
ClusterName=zelk-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$cluster_run/munge.socket
StateSaveLocation=$cluster_dir/state
SlurmdSpoolDir=$cluster_run/spool
SlurmctldPidFile=$cluster_run/slurmctld.pid
SlurmdPidFile=$cluster_run/slurmd.pid
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
KillWait=2
NodeName=$CLUSTER_NODE NodeAddr=127.0.0.1 NodeHostname=localhost CPUs=4 State=UNKNOWN
PartitionName=test Nodes=$CLUSTER_NODE Default=YES MaxTime=INFINITE State=UP
EOF
}

# Runs a daemon in the foreground of a background job, its output in
# log/NAME.log.
start_daemon() {
  local name=$1
  shift
  "$@" >"$cluster_dir/log/$name.log" 2>&1 &
  cluster_pids+=($!)
}

# Fails unless every daemon started so far still runs.
daemons_running() {
  local pid
  for pid in "${cluster_pids[@]}"; do
    kill -0 "$pid" 2>/dev/null || cluster_fail "a daemon exited while starting"
  done
}

start_munged() {
  mungekey --create --keyfile="$cluster_run/munge.key" ||
    cluster_fail "mungekey could not write a key"
  start_daemon munged munged --foreground --socket="$cluster_run/munge.socket" \
    --key-file="$cluster_run/munge.key" --pid-file="$cluster_run/munged.pid" \
    --seed-file="$cluster_run/munged.seed"
  until munge -n -S "$cluster_run/munge.socket" >/dev/null 2>&1; do
    daemons_running
    cluster_time_left || cluster_fail "munged did not answer in time"
    sleep 0.2
  done
}

# The node's state as sinfo prints it (idle, down, ...), empty while the
# controller does not answer.
node_state() {
  cluster_client sinfo --noheader --nodes="$CLUSTER_NODE" --format=%T 2>/dev/null
}

cluster_start() {
  cluster_dir=$1
  local port
  rm -rf "$cluster_dir"
  mkdir -p "$cluster_dir/log" "$cluster_dir/state"
  cluster_run=$(mktemp -d "${TMPDIR:-/tmp}/zelk-slurm.XXXXXX")
  chmod 755 "$cluster_run"
  mkdir "$cluster_run/spool"
  port=$(free_port_pair) || cluster_fail "no two free ports in 47000..47999"
  write_slurm_conf "$port"
  export SLURM_CONF=$cluster_dir/slurm.conf

  start_munged
  start_daemon slurmctld slurmctld -D -i -f "$SLURM_CONF"
  start_daemon slurmd slurmd -D -N "$CLUSTER_NODE" -f "$SLURM_CONF"
  until [ "$(node_state)" = idle ]; do
    daemons_running
    cluster_time_left || cluster_fail "the node did not become idle in time"
    sleep 0.2
  done
}

cluster_submit() {
  cluster_job=$(cluster_client sbatch --parsable "$@") || cluster_fail "sbatch $* failed"
  cluster_job=${cluster_job%%;*}
  cluster_jobs+=("$cluster_job")
}

cluster_wait_job() {
  local queued
  while queued=$(cluster_client squeue --noheader --jobs="$1" --format=%i 2>&1) &&
    [ -n "$queued" ]; do
    cluster_time_left || cluster_fail "job $1 did not finish in time"
    sleep 0.3
  done
  # squeue calls a finished job invalid once the controller forgets it;
  # anything else means the controller did not answer.
  [ -z "$queued" ] || grep -q "Invalid job id" <<<"$queued" ||
    cluster_fail "squeue: $queued"
}

cluster_job_states() {
  cluster_client scontrol --oneliner show job "$1" |
    sed -E 's/.*JobState=([A-Z_]+).*ExitCode=([0-9:]+).*/\1 \2/'
}

# Sets cluster_left to "PID NAME" of every live process of the namespace but
# this shell, read in this shell so that no helper counts itself.
list_processes() {
  local stat line pid state name
  cluster_left=()
  for stat in /proc/[0-9]*/stat; do
    read -r line <"$stat" 2>/dev/null || continue
    pid=${line%% *}
    name=${line#*\(}
    name=${name%\)*}
    state=${line##*\) }
    state=${state%% *}
    [ "$pid" -eq $$ ] || [ "$state" = Z ] || cluster_left+=("$pid $name")
  done
}

# True while a job step runs.
steps_running() {
  list_processes
  [[ " ${cluster_left[*]} " == *" slurmstepd "* ]]
}

# Waits up to SECONDS for process PID to end.
wait_for_exit() {
  local pid=$1 tries=$(($2 * 10))
  while kill -0 "$pid" 2>/dev/null && ((tries-- > 0)); do
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}

# Cancels what is left and lets the steps end while the daemons that clean
# up after them still run. A pending array task can start while its running
# siblings are cancelled, so the cancel is repeated.
drain_jobs() {
  local tries=100
  while steps_running && ((tries-- > 0)); do
    ((tries % 10 != 9)) || cluster_client scancel "${cluster_jobs[@]}" 2>/dev/null
    sleep 0.1
  done
  ! steps_running || {
    echo "cluster: job steps still running: ${cluster_left[*]}" >&2
    return 1
  }
}

# slurmd and slurmctld first, munged (which they use) last.
stop_daemons() {
  local status=0 pid index
  for ((index = ${#cluster_pids[@]} - 1; index >= 0; index--)); do
    pid=${cluster_pids[index]}
    kill -TERM "$pid" 2>/dev/null
    if ! wait_for_exit "$pid" 10; then
      echo "cluster: daemon $pid ignored SIGTERM; killing it" >&2
      kill -KILL "$pid" 2>/dev/null
      status=1
    fi
    wait "$pid" 2>/dev/null
  done
  cluster_pids=()
  return $status
}

# Whatever still runs once the daemons are gone (their helpers exit with
# them, given a moment) outlived the cluster: report it and end it.
end_leftovers() {
  local tries=50 entry
  while list_processes && [ ${#cluster_left[@]} -gt 0 ] && ((tries-- > 0)); do
    sleep 0.1
  done
  [ ${#cluster_left[@]} -eq 0 ] && return 0
  for entry in "${cluster_left[@]}"; do
    echo "cluster: process $entry outlived the daemons; killing it" >&2
    kill -KILL "${entry%% *}" 2>/dev/null
  done
  return 1
}

cluster_stop() {
  local status=0
  [ -n "$cluster_run" ] || return 0
  drain_jobs || status=1
  stop_daemons || status=1
  end_leftovers || status=1
  rm -rf "$cluster_run"
  cluster_run=
  return $status
}
