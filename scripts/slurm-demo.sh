#!/usr/bin/env bash
# Converts IN_DIR into OUT_DIR with lindquell-slurm, as a Slurm job array of SHARDS tasks
# (default 2), each task one shard of lindquell-convert --keep-tree --skip-existing; the
# driver plans, follows the tasks, merges their reports and prints, as its last line,
# "N converted, M failed, K skipped". Its exit status is the driver's.
#
# usage: scripts/slurm-demo.sh IN_DIR OUT_DIR [SHARDS] [doc|docx]
#
# When no Slurm controller answers, it installs what is missing of slurm-wlm and munge
# and runs a private one-node cluster on this machine for the job (scripts/
# slurm-private.bash: configuration, state and logs in a temporary folder, kept when a
# daemon does not start), and stops it again: no daemon of its own is left running.
# With a cluster that answers, it submits there; then OUT_DIR and the programs must be
# on a filesystem the nodes share. The format is docx unless given. Every run's plan,
# task reports, task logs and merged report stay in OUT_DIR/.lindquell/runs/. Ctrl+C
# cancels the job and waits for it to end; a closed terminal does not.
#
# Environment: CPUS_PER_TASK (default 1), passed to sbatch, reaches lindquell-convert
# --jobs; LINDQUELL_CONVERT, the lindquell-convert to run (default: the driver's);
# SLURM_CONF_EXTRA, lines added to the private cluster's slurm.conf.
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

here=$(cd "$(dirname "$0")" && pwd)
driver=$here/../build/bin/lindquell-slurm
if [ ! -x "$driver" ]; then
    driver=$(command -v lindquell-slurm) || { echo "$0: no lindquell-slurm in build/bin or on PATH" >&2; exit 2; }
fi
convert=()
[ -z "${LINDQUELL_CONVERT:-}" ] || convert=(--convert "$LINDQUELL_CONVERT")

source "$here/slurm-private.bash"
trap private_slurm_stop EXIT
# A closed terminal stops neither the job nor the private cluster it runs on.
trap '' HUP

if scontrol ping >/dev/null 2>&1; then
    echo "submitting to the running cluster"
else
    echo "no Slurm controller answers: starting a private one-node cluster"
    extra=()
    [ -z "${SLURM_CONF_EXTRA:-}" ] || mapfile -t extra <<<"$SLURM_CONF_EXTRA"
    private_slurm_start "${extra[@]}" || exit 2
fi

# The driver runs in a session of its own and gets the signals from here, once each.
setsid "$driver" --shards "$shards" --cpus-per-task "${CPUS_PER_TASK:-1}" --poll 2 "${convert[@]}" -- \
    --to "$format" --out "$out_dir" --keep-tree "$in_dir" &
driver_pid=$!
trap 'kill -INT "$driver_pid" 2>/dev/null || true' INT
trap 'kill -TERM "$driver_pid" 2>/dev/null || true' TERM
status=0
wait "$driver_pid" || status=$?
while kill -0 "$driver_pid" 2>/dev/null; do
    status=0
    wait "$driver_pid" || status=$?
done
exit $status
