# A private one-node Slurm on this machine, for the demo and the cluster tests: munged
# on a socket of its own, slurmctld and slurmd on unusual ports, configuration, state,
# pid files and logs in one temporary folder. Sourced, not run:
#
#   source scripts/slurm-private.bash
#   private_slurm_start [SLURM.CONF-LINE]...   # exports SLURM_CONF; PRIVATE_SLURM is its folder
#   ...
#   private_slurm_stop                          # stops what it started, removes the folder
#
# private_slurm_start installs what is missing of slurm-wlm and munge. When a daemon does
# not start, it says which and why (the end of its log), stops the others, keeps the
# folder with every log and returns 1. Needs root: slurmd runs jobs as their user.

PRIVATE_SLURM=""
PRIVATE_SLURM_KEEP=""

_private_slurm_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

_private_slurm_install() {
    local missing=() p
    for p in slurm-wlm munge; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing ${missing[*]}"
    _private_slurm_as_root apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive _private_slurm_as_root apt-get install -y -q --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# The pid of DAEMON as started from the folder, if it still runs that daemon.
_private_slurm_pid() {
    local pid
    [ -s "$PRIVATE_SLURM/$1.pid" ] || return 1
    pid=$(cat "$PRIVATE_SLURM/$1.pid")
    [[ $pid =~ ^[0-9]+$ ]] && [[ $(cat /proc/"$pid"/comm 2>/dev/null) == "$1" ]] || return 1
    echo "$pid"
}

# Says why DAEMON is not up, keeps the folder and stops the rest.
_private_slurm_failed() {
    local daemon=$1 why=$2 log
    echo "slurm-private: $daemon $why; the end of its log:" >&2
    for log in "$PRIVATE_SLURM/$daemon.stderr" "$PRIVATE_SLURM/$daemon.log"; do
        [ -s "$log" ] && tail -n 15 "$log" | sed "s|^|  $(basename "$log"): |" >&2
    done
    [ -s "$PRIVATE_SLURM/$daemon.log" ] || [ -s "$PRIVATE_SLURM/$daemon.stderr" ] ||
        echo "  (it wrote no log)" >&2
    echo "slurm-private: its configuration and logs are kept in $PRIVATE_SLURM" >&2
    PRIVATE_SLURM_KEEP=yes
    private_slurm_stop
    return 1
}

_private_slurm_configure() {
    local dir=$1 host port
    shift
    host=$(hostname -s)
    port=$((20000 + RANDOM % 20000))
    cat >"$dir/slurm.conf" <<CONF
ClusterName=lindquell
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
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
KillWait=10
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=lindquell Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
    local line
    for line in "$@"; do
        printf '%s\n' "$line" >>"$dir/slurm.conf"
    done
}

# Starts DAEMON in the background and waits until it wrote its pid file; 1 when it
# exited or wrote none in 30 s.
_private_slurm_daemon() {
    local daemon=$1 status=0
    shift
    "$@" 2>"$PRIVATE_SLURM/$daemon.stderr" || status=$?
    [ $status -eq 0 ] || { _private_slurm_failed "$daemon" "did not start (exit status $status)"; return 1; }
    for _ in $(seq 300); do
        _private_slurm_pid "$daemon" >/dev/null && return 0
        sleep 0.1
    done
    _private_slurm_failed "$daemon" "is not running"
}

private_slurm_start() {
    _private_slurm_install || return 1
    [ "$(id -u)" -eq 0 ] || { echo "slurm-private: a private cluster needs root (slurmd runs jobs as their user)" >&2; return 1; }
    PRIVATE_SLURM=$(mktemp -d "${TMPDIR:-/tmp}/lindquell-slurm.XXXXXX")
    PRIVATE_SLURM_KEEP=""
    chmod 755 "$PRIVATE_SLURM"
    mkdir -p "$PRIVATE_SLURM/state" "$PRIVATE_SLURM/spool"
    if [ ! -s /etc/munge/munge.key ]; then
        mkdir -p /etc/munge
        dd if=/dev/urandom of=/etc/munge/munge.key bs=1024 count=1 status=none
        chmod 400 /etc/munge/munge.key
    fi
    _private_slurm_configure "$PRIVATE_SLURM" "$@"
    export SLURM_CONF=$PRIVATE_SLURM/slurm.conf
    _private_slurm_daemon munged munged --force --socket="$PRIVATE_SLURM/munge.socket" \
        --pid-file="$PRIVATE_SLURM/munged.pid" --log-file="$PRIVATE_SLURM/munged.log" \
        --seed-file="$PRIVATE_SLURM/munged.seed" || return 1
    _private_slurm_daemon slurmctld slurmctld -f "$SLURM_CONF" || return 1
    _private_slurm_daemon slurmd slurmd -f "$SLURM_CONF" || return 1
    local daemon
    for _ in $(seq 600); do
        [[ $(sinfo -h -o %T 2>/dev/null) == idle* ]] && return 0
        for daemon in slurmctld slurmd; do
            _private_slurm_pid "$daemon" >/dev/null || { _private_slurm_failed "$daemon" "stopped"; return 1; }
        done
        sleep 0.1
    done
    _private_slurm_failed slurmd "did not register with slurmctld in 60 s (sinfo: $(sinfo -h -o %T 2>&1 | head -n 1))"
}

private_slurm_stop() {
    [ -n "$PRIVATE_SLURM" ] || return 0
    local daemon pid pids=()
    for daemon in slurmd slurmctld munged; do
        # Only a process this folder's daemon still runs in.
        pid=$(_private_slurm_pid "$daemon") || continue
        _private_slurm_as_root kill "$pid" 2>/dev/null || true
        pids+=("$pid")
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 100); do
            [ -e /proc/"$pid" ] || break
            sleep 0.1
        done
        [ -e /proc/"$pid" ] && _private_slurm_as_root kill -KILL "$pid" 2>/dev/null || true
    done
    # A step daemon of this cluster that outlived slurmd is a fault somewhere: say so.
    for pid in $(pgrep -x slurmstepd); do
        if tr '\0' '\n' </proc/"$pid"/environ 2>/dev/null | grep -qxF "SLURM_CONF=$PRIVATE_SLURM/slurm.conf"; then
            echo "slurm-private: slurmstepd $pid was still running; ended" >&2
            _private_slurm_as_root kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    if [ -z "$PRIVATE_SLURM_KEEP" ]; then
        _private_slurm_as_root rm -rf "$PRIVATE_SLURM"
    fi
    PRIVATE_SLURM=""
    unset SLURM_CONF
}
