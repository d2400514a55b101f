#!/usr/bin/env bash
# lindquell-slurm on a private one-node Slurm (as root), in the ways a real cluster fails:
# a task killed on purpose, a controller that does not answer for a while (SIGSTOP),
# a hangup and then Ctrl+C, and daemons that do not start. Each case prints PASS with
# its time; nothing of the cluster is left running.
# usage: tests/cluster/run.sh [BUILD_DIR]   (CI runs it after scripts/slurm-demo.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
here=$root/tests/cluster
driver=$build/bin/lindquell-slurm
convert=$build/bin/lindquell-convert

work=$(mktemp -d)
source "$root/scripts/slurm-private.bash"
drivers=()
cleanup() {
    # A driver still running when a case failed follows a cluster about to go.
    local pid
    for pid in "${drivers[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    private_slurm_stop
    # LINDQUELL_TEST_KEEP=1 keeps the runs' folders and the drivers' logs.
    [ -n "${LINDQUELL_TEST_KEEP:-}" ] && echo "kept: $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
started=$SECONDS
pass() {
    echo "PASS: $* ($((SECONDS - started)) s)"
    started=$SECONDS
}

# COUNT copies of the sample letter in IN, in two folders, under names that need care.
make_tree() {
    local in=$1 count=$2 i
    mkdir -p "$in/a b" "$in/ü"
    for ((i = 1; i <= count; i++)); do
        cp "$root/resources/Samples/Sample Letter.doc" "$in/$([ $((i % 2)) = 0 ] && echo 'a b' || echo ü)/Brief $i – Kopie.doc"
    done
}
latest_run() {
    local runs=("$1"/.lindquell/runs/*)
    echo "${runs[-1]}"
}
job_of() {
    python3 -c 'import json, sys; print(json.load(open(sys.argv[1] + "/run.json"))["job"] or "")' "$1"
}
# Waits up to 120 s for a condition.
wait_for() {
    local i
    for ((i = 0; i < 600; i++)); do
        "$@" && return 0
        sleep 0.2
    done
    fail "timed out waiting for: $*"
}
has_lines() {
    [ -s "$1" ] && [ "$(grep -c '"input":' "$1")" -ge "$2" ]
}
# No step daemon, and no office of the job, outlives the driver (one that has ended may
# wait a moment for slurmd to reap it).
live_stepd() {
    local pid stat
    for pid in $(pgrep -x slurmstepd); do
        stat=$(ps -o stat= -p "$pid") || continue
        [[ $stat == Z* ]] || return 0
    done
    return 1
}
no_stepd() {
    ! pgrep -x slurmstepd >/dev/null
}
nothing_left() {
    local job=$1 pid
    ! live_stepd || fail "slurmstepd is still running: $(pgrep -a -x slurmstepd)"
    wait_for no_stepd
    for pid in $(pgrep -x soffice.bin || true); do
        ! { tr '\0' '\n' </proc/"$pid"/environ; } 2>/dev/null | grep -qx "SLURM_ARRAY_JOB_ID=$job" ||
            fail "an office of job $job is still running (pid $pid)"
    done
}
# Not a function: a signal sent to $! must reach the driver itself.
slurm=("$driver" --poll 1 --convert "$convert")

private_slurm_start || fail "the private cluster did not start"
pass "private one-node cluster up"

# 1. A task killed on purpose after its first document: the documents it did not
# report are lost. It is stopped first, so that what it reported is known.
make_tree "$work/in1" 24
"${slurm[@]}" --shards 2 -- --to docx --out "$work/out1" --keep-tree "$work/in1" >"$work/log1" 2>&1 &
pid=$!
drivers+=("$pid")
wait_for test -d "$work/out1/.lindquell/runs"
run=$(latest_run "$work/out1")
wait_for test -e "$run/shard-1.jsonl"
victim=$(pgrep -f -- "--shard 1/2 --report $run/shard-1.jsonl" | head -n 1)
[[ $(cat /proc/"$victim"/comm) == lindquell-conv* ]] || fail "task 1's lindquell-convert not found"
until has_lines "$run/shard-1.jsonl" 1; do sleep 0.02; done
kill -STOP "$victim"
kill -KILL "$victim"
status=0
wait "$pid" || status=$?
[ $status -eq 1 ] || { cat "$work/log1"; fail "the driver exited $status after a task was killed, not 1"; }
"$here/check-report.py" "$run" killed 1 || { cat "$work/log1"; fail "lost documents"; }
grep -q "documents lost: task 1 of job" "$work/log1" || fail "the driver did not say what was lost"
grep -q '"exit":137' "$run/task-1.done" || fail "task 1's completion record does not hold its exit status"
nothing_left "$(job_of "$run")"
pass "a killed task: exactly its unreported documents lost, exit 1"

# 2. A controller that does not answer: one driver gives up at its bound (exit 3, the
# job left alone), another waits and then finishes correctly; both follow a job that
# was submitted detached, and held until the controller is back.
make_tree "$work/in2" 4
"${slurm[@]}" --shards 2 --detach --sbatch=--hold -- --to docx --out "$work/out2" --keep-tree "$work/in2" \
    >"$work/log2" 2>&1 || fail "--detach: $(cat "$work/log2")"
run=$(latest_run "$work/out2")
grep -qF -- "--resume $run" "$work/log2" || fail "--detach did not print how to follow the job"
controller=$(cat "$PRIVATE_SLURM/slurmctld.pid")
kill -STOP "$controller"
"${slurm[@]}" --resume "$run" --unknown-limit 5 >"$work/log2a" 2>&1 &
impatient=$!
drivers+=("$impatient")
"${slurm[@]}" --resume "$run" >"$work/log2b" 2>&1 &
patient=$!
drivers+=("$patient")
status=0
wait "$impatient" || status=$?
wait_for grep -q "does not answer" "$work/log2b"
kill -CONT "$controller"
scontrol release "$(job_of "$run")"
[ $status -eq 3 ] || { cat "$work/log2a"; fail "a driver past --unknown-limit exited $status, not 3"; }
grep -q "has not answered for 5 s; the job may still run" "$work/log2a" || fail "no word of the bound"
status=0
wait "$patient" || status=$?
[ $status -eq 0 ] || { cat "$work/log2b"; fail "the waiting driver exited $status"; }
"$here/check-report.py" "$run" converted || { cat "$work/log2b"; fail "after the controller came back"; }
pass "a controller that did not answer: waited, then all converted; the bound: exit 3"

# 3. A hangup does not cancel the job; Ctrl+C does, and the driver waits for its end.
make_tree "$work/in3" 12
"${slurm[@]}" --shards 3 --max-running 1 -- --to docx --out "$work/out3" --keep-tree "$work/in3" >"$work/log3" 2>&1 &
pid=$!
drivers+=("$pid")
wait_for test -d "$work/out3/.lindquell/runs"
run=$(latest_run "$work/out3")
wait_for has_lines "$run/shard-0.jsonl" 1
job=$(job_of "$run")
kill -HUP "$pid"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the driver ended on SIGHUP"
! scontrol show job -o "$job" | grep -q "JobState=CANCELLED" || fail "SIGHUP cancelled the job"
kill -INT "$pid"
status=0
wait "$pid" || status=$?
[ $status -eq 130 ] || { cat "$work/log3"; fail "the driver exited $status on SIGINT, not 130"; }
nothing_left "$job"
! scontrol show job -o "$job" | grep -Eq "JobState=(RUNNING|PENDING|COMPLETING)" || fail "the job did not end"
"$here/check-report.py" "$run" interrupted || { cat "$work/log3"; fail "after Ctrl+C"; }
pass "SIGHUP: the job goes on; SIGINT: cancelled, ended, every document reported"

private_slurm_stop
for daemon in slurmctld slurmd slurmstepd munged; do
    ! pgrep -x "$daemon" >/dev/null || fail "$daemon is still running"
done

# 4. Daemons that do not start: the demo says which and why, keeps the logs, exits 2.
mkdir -p "$work/in4"
while IFS='|' read -r line reason; do
    status=0
    SLURM_CONF_EXTRA=$line "$root/scripts/slurm-demo.sh" "$work/in4" "$work/out4" >"$work/log4" 2>&1 || status=$?
    [ $status -eq 2 ] || { cat "$work/log4"; fail "$line: exit status $status, not 2"; }
    grep -qF "$reason" "$work/log4" || { cat "$work/log4"; fail "$line: the log's reason was not shown"; }
    kept=$(sed -n 's/.*configuration and logs are kept in //p' "$work/log4")
    [ -n "$kept" ] && ls "$kept"/*.log >/dev/null || fail "$line: the logs were not kept"
    rm -rf "$kept"
    for daemon in slurmctld slurmd munged; do
        ! pgrep -x "$daemon" >/dev/null || fail "$line: $daemon was left running"
    done
done <<'CASES'
BogusKey=1|Parsing error at unrecognized key: BogusKey
SlurmdSpoolDir=/dev/null/spool|mkdir(/dev/null/spool): Not a directory
CASES
pass "a daemon that does not start: its reason shown, logs kept, exit 2"
