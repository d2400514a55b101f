#!/usr/bin/env bash
# Converts IN_DIR into OUT_DIR as a Slurm job array of SHARDS tasks (default 2), each
# task one shard of lindquell-convert --keep-tree --skip-existing; waits for it, merges
# the shard reports and prints, as its last line, "N converted, M failed, K skipped".
#
# usage: scripts/slurm-demo.sh IN_DIR OUT_DIR [SHARDS] [doc|docx]
#
# When no Slurm controller answers, it installs what is missing of slurm-wlm and munge
# and runs a private one-node cluster on this machine for the job (configuration, state
# and logs in a temporary folder), and stops it again: no daemon of its own is left
# running. With a cluster that answers, it submits there; then OUT_DIR and the program
# must be on a filesystem the nodes share. The format is docx unless given. The shard
# reports, the merged report and the tasks' logs go to OUT_DIR/.lindquell/ (a hidden
# folder, so a later run that takes OUT_DIR as input leaves them out). CPUS_PER_TASK
# (default 1) is passed to sbatch and reaches lindquell-convert --jobs.
set -euo pipefail

usage() {
    echo "usage: $0 IN_DIR OUT_DIR [SHARDS] [doc|docx]" >&2
    exit 2
}
[ $# -ge 2 ] && [ $# -le 4 ] || usage
[ -d "$1" ] || { echo "$0: $1 is not a folder" >&2; exit 2; }
in_dir=$(realpath "$1")
out_dir=$(realpath -m "$2")
shards=${3:-2}
format=${4:-docx}
[[ $shards =~ ^[1-9][0-9]*$ ]] || usage
[[ $format == doc || $format == docx ]] || usage
cpus_per_task=${CPUS_PER_TASK:-1}

here=$(cd "$(dirname "$0")" && pwd)
convert=$here/../build/bin/lindquell-convert
if [ ! -x "$convert" ]; then
    convert=$(command -v lindquell-convert) || { echo "$0: no lindquell-convert in build/bin or on PATH" >&2; exit 2; }
fi
convert=$(realpath "$convert")

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=()
    for p in slurm-wlm munge; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "installing ${missing[*]}"
    as_root apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

private=""
job=""
cancel_job() {
    [ -n "$job" ] || return 0
    if [ -n "$(squeue -h -j "$job" 2>/dev/null)" ]; then
        scancel "$job" 2>/dev/null || true
        for _ in $(seq 300); do
            [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
            sleep 0.1
        done
    fi
    job=""
}
stop_private_cluster() {
    cancel_job
    [ -n "$private" ] || return 0
    local pid pids=()
    for daemon in slurmd slurmctld munged; do
        [ -s "$private/$daemon.pid" ] || continue
        pid=$(cat "$private/$daemon.pid")
        # Only the process that this run started, still running the daemon it started.
        if [[ $(cat /proc/"$pid"/comm 2>/dev/null) == "$daemon" ]]; then
            as_root kill "$pid" 2>/dev/null || true
            pids+=("$pid")
        fi
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 100); do
            [ -e /proc/"$pid" ] || break
            sleep 0.1
        done
        [ -e /proc/"$pid" ] && as_root kill -KILL "$pid" 2>/dev/null || true
    done
    as_root rm -rf "$private"
    private=""
}
trap stop_private_cluster EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A private one-node cluster: munged on a socket of its own, slurmctld and slurmd on
# unusual ports, everything they write in one temporary folder.
start_private_cluster() {
    install_missing
    [ "$(id -u)" -eq 0 ] || { echo "$0: a private cluster needs root (slurmd runs jobs as their user)" >&2; exit 2; }
    private=$(mktemp -d "${TMPDIR:-/tmp}/lindquell-slurm.XXXXXX")
    chmod 755 "$private"
    mkdir -p "$private/state" "$private/spool"
    if [ ! -s /etc/munge/munge.key ]; then
        mkdir -p /etc/munge
        dd if=/dev/urandom of=/etc/munge/munge.key bs=1024 count=1 status=none
        chmod 400 /etc/munge/munge.key
    fi
    munged --force --socket="$private/munge.socket" --pid-file="$private/munged.pid" \
        --log-file="$private/munged.log" --seed-file="$private/munged.seed"

    local host port
    host=$(hostname -s)
    port=$((20000 + RANDOM % 20000))
    cat >"$private/slurm.conf" <<CONF
ClusterName=lindquell
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$private/munge.socket
CredType=cred/munge
StateSaveLocation=$private/state
SlurmdSpoolDir=$private/spool
SlurmctldPidFile=$private/slurmctld.pid
SlurmdPidFile=$private/slurmd.pid
SlurmctldLogFile=$private/slurmctld.log
SlurmdLogFile=$private/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmdTimeout=60
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=lindquell Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF=$private/slurm.conf
    slurmctld -f "$SLURM_CONF"
    slurmd -f "$SLURM_CONF"
    for _ in $(seq 300); do
        [[ $(sinfo -h -o %T 2>/dev/null) == idle* ]] && return
        sleep 0.1
    done
    echo "$0: the private cluster did not come up; its logs:" >&2
    tail -n 20 "$private"/*.log >&2 || true
    exit 2
}

if scontrol ping >/dev/null 2>&1; then
    echo "submitting to the running cluster"
else
    echo "no Slurm controller answers: starting a private one-node cluster"
    start_private_cluster
fi

mkdir -p "$out_dir/.lindquell"
reports=$out_dir/.lindquell
rm -f "$reports"/shard-*.jsonl "$reports"/slurm-*.out
cat >"$reports/job.sh" <<JOB
#!/bin/sh
exec $(printf '%q' "$convert") --to $format --out $(printf '%q' "$out_dir") --keep-tree --skip-existing \\
    --jobs "\${SLURM_CPUS_PER_TASK:-1}" --shard "\$SLURM_ARRAY_TASK_ID/$shards" \\
    --report $(printf '%q' "$reports")/shard-"\$SLURM_ARRAY_TASK_ID".jsonl $(printf '%q' "$in_dir")
JOB
chmod +x "$reports/job.sh"

job=$(sbatch --parsable --array="0-$((shards - 1))" --cpus-per-task="$cpus_per_task" \
    --job-name=lindquell-convert --output="$reports/slurm-%A_%a.out" "$reports/job.sh")
job=${job%%;*}
echo "converting $in_dir into $out_dir as job $job, $shards tasks"
# Interrupted, the job is cancelled (see cancel_job); the tasks' own statuses are in
# their reports.
while [ -n "$(squeue -h -j "$job" 2>/dev/null)" ]; do
    sleep 1
done
job=""

merged=$reports/report.jsonl
: >"$merged"
status=0
for ((k = 0; k < shards; k++)); do
    if [ -f "$reports/shard-$k.jsonl" ]; then
        cat "$reports/shard-$k.jsonl" >>"$merged"
    else
        echo "$0: shard $k wrote no report; see $reports/slurm-*_$k.out" >&2
        status=1
    fi
done
for log in "$reports"/slurm-*.out; do
    [ -e "$log" ] && tail -n 1 "$log" | sed "s|^|$(basename "$log"): |"
done
converted=$(grep -c '"status":"converted"' "$merged" || true)
failed=$(grep -c '"status":"failed"' "$merged" || true)
skipped=$(grep -c '"status":"skipped"' "$merged" || true)
[ "$failed" -eq 0 ] || status=1
echo "merged report: $merged"
stop_private_cluster
echo "$converted converted, $failed failed, $skipped skipped"
exit $status
