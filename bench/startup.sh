#!/usr/bin/env bash
# Time from starting Lindquell to its main window being mapped, under Xvfb, with a
# fresh home each time. Prints each run and the median.
# Usage: bench/startup.sh [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-9}
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
export DISPLAY=$display
times=()
for i in $(seq 1 "$runs"); do
    home=$(mktemp -d)
    t0=$(date +%s%N)
    HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=xcb "$top/build/bin/lindquell" 2>/dev/null &
    app=$!
    until xdotool search --onlyvisible --name '^Lindquell$' >/dev/null 2>&1; do sleep 0.005; done
    t1=$(date +%s%N)
    kill $app; wait $app 2>/dev/null || true
    rm -rf "$home"
    ms=$(( (t1 - t0) / 1000000 ))
    times+=("$ms")
    echo "run $i: $ms ms"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "median: $median ms over $runs runs"
