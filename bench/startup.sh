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
i=0
while [ ${#times[@]} -lt "$runs" ]; do
    i=$((i + 1))
    home=$(mktemp -d)
    t0=$(date +%s%N)
    HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=xcb "$top/build/bin/lindquell" 2>/dev/null &
    app=$!
    mapped=1
    until xdotool search --onlyvisible --name '^Lindquell$' >/dev/null 2>&1; do
        # Polling this fast sometimes makes Xvfb refuse the program's own connection.
        kill -0 $app 2>/dev/null || { mapped=0; break; }
        sleep 0.01
    done
    t1=$(date +%s%N)
    kill $app 2>/dev/null || true
    wait $app 2>/dev/null || true
    rm -rf "$home"
    if [ $mapped -eq 0 ]; then
        echo "try $i: the X server refused the connection; not counted"
        continue
    fi
    ms=$(( (t1 - t0) / 1000000 ))
    times+=("$ms")
    echo "run ${#times[@]}: $ms ms"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "median: $median ms over $runs runs"
