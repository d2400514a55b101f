#!/usr/bin/env bash
# A run of N documents (default 50) through the main window, against lindquell-convert
# --jobs 1 on the same documents, alternating, five rounds. Wall time of each whole
# process (office start included on both sides).
# Usage: bench/windowrun/run.sh [N]   (BIN=build/bin, CORPUS=../shared/corpus/poi)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BIN:-$top/build/bin}
corpus=${CORPUS:-$top/../shared/corpus/poi}
n=${1:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
find "$corpus" -maxdepth 1 -type f -iname '*.doc' | sort | head -n "$n" | xargs -I{} cp {} "$work/in/"
echo "documents: $(ls "$work/in" | wc -l) (.doc from $corpus), to .docx"
now() { date +%s.%N; }
printf '%-6s %12s %12s %8s %10s %10s\n' round cli-seconds window-seconds ratio cli-outputs win-outputs
for round in 1 2 3 4 5; do
    rm -rf "$work/out-cli" "$work/out-win"
    mkdir "$work/out-cli" "$work/out-win"
    t0=$(now)
    "$bin/lindquell-convert" --to docx --out "$work/out-cli" --jobs 1 "$work/in" >/dev/null 2>&1 || true
    t1=$(now)
    QT_QPA_PLATFORM=offscreen "$bin/bench_windowrun" docx "$work/in" "$work/out-win" >/dev/null
    t2=$(now)
    cli=$(awk "BEGIN{print $t1 - $t0}")
    win=$(awk "BEGIN{print $t2 - $t1}")
    printf '%-6s %12.2f %12.2f %8.3f %10s %10s\n' "$round" "$cli" "$win" "$(awk "BEGIN{print $win / $cli}")" \
        "$(ls "$work/out-cli" | wc -l)" "$(ls "$work/out-win" | wc -l)"
done
