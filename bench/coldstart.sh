#!/usr/bin/env bash
# One document from a cold start: lindquell-convert against soffice --convert-to, each
# with a fresh HOME and TMPDIR (no office of ours running, nothing cached by earlier
# runs), RUNS times each, alternating; prints every time and the medians.
# Usage: bench/coldstart.sh [DOCUMENT] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
document=$(realpath "${1:-../shared/corpus/poi/56880.doc}")
runs=${2:-5}
convert=$PWD/build/bin/lindquell-convert
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { local start=$1; echo "$(date +%s.%N) - $start" | bc; }
lq=(); so=()
for i in $(seq 1 "$runs"); do
    home=$(mktemp -d)
    mkdir -p "$home/tmp"
    start=$(date +%s.%N)
    HOME=$home TMPDIR=$home/tmp "$convert" --to docx --out "$home/lq" "$document" >/dev/null
    lq+=("$(seconds "$start")")
    [ -s "$home/lq/$(basename "${document%.*}").docx" ] || { echo "lindquell-convert wrote nothing" >&2; exit 1; }
    start=$(date +%s.%N)
    HOME=$home TMPDIR=$home/tmp soffice -env:UserInstallation="file://$home/profile" --headless \
        --convert-to docx --outdir "$home/so" "$document" >/dev/null 2>&1
    so+=("$(seconds "$start")")
    [ -s "$home/so/$(basename "${document%.*}").docx" ] || { echo "soffice wrote nothing" >&2; exit 1; }
    rm -rf "$home"
done
echo "lindquell-convert: ${lq[*]}"
echo "soffice --convert-to: ${so[*]}"
lqm=$(printf '%s\n' "${lq[@]}" | median)
som=$(printf '%s\n' "${so[@]}" | median)
printf 'median of %d: lindquell-convert %.2f s, soffice --convert-to %.2f s (%.1fx)\n' "$runs" "$lqm" "$som" "$(echo "$som / $lqm" | bc -l)"
