#!/usr/bin/env bash
# The window's first "Start Saving", pressed as soon as the window is shown, with a fresh
# home (nothing cached): seconds from the click until the first document is converted
# (a run of one document), RUNS times; prints each and the median.
# Usage: bench/firstclick.sh [DOCUMENT] [RUNS]   (BIN=build/bin)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$top/build/bin}
document=$(realpath "${1:-$top/../shared/corpus/poi/56880.doc}")
runs=${2:-5}
times=()
for i in $(seq 1 "$runs"); do
    home=$(mktemp -d)
    mkdir -p "$home/in" "$home/out" "$home/tmp"
    cp "$document" "$home/in/"
    line=$(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache TMPDIR=$home/tmp \
        QT_QPA_PLATFORM=offscreen "$bin/bench_windowrun" docx "$home/in" "$home/out")
    [ "$(ls "$home/out" | wc -l)" -eq 1 ] || { echo "no output: $line" >&2; exit 1; }
    times+=("$(sed -n 's/.* run-seconds \([0-9.e+-]*\) .*/\1/p' <<<"$line")")
    rm -rf "$home"
done
echo "click to first document converted: ${times[*]} s"
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "median of %d: %.2f s\n", NR, (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
