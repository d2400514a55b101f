#!/usr/bin/env bash
# The corpus through the main window against lindquell-convert with its default jobs,
# both directions (its .doc files to .docx, its .docx files to .doc), side by side:
# alternating, ROUNDS rounds (default 3), wall time of each whole process (office starts
# included on both sides). First, for each direction, the window with one office: its
# messages (reports with their statement numbers) and outputs must be those of the
# window with every office, and its counts those of lindquell-convert.
# Usage: bench/windowrun/run.sh [ROUNDS]   (BIN=build/bin, CORPUS=../shared/corpus/poi)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BIN:-$top/build/bin}
corpus=${CORPUS:-$top/../shared/corpus/poi}
rounds=${1:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in-doc" "$work/in-docx"
find "$corpus" -maxdepth 1 -type f -name '*.doc' -exec cp {} "$work/in-doc/" \;
find "$corpus" -maxdepth 1 -type f -name '*.docx' -exec cp {} "$work/in-docx/" \;
now() { date +%s.%N; }
window() { # TO IN OUT [OFFICES [MESSAGES]]
    QT_QPA_PLATFORM=offscreen "$bin/bench_windowrun" "$@" 2>/dev/null
}
echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for to in docx doc; do
    from=$([ "$to" = docx ] && echo doc || echo docx)
    in="$work/in-$from"
    echo "== $(ls "$in" | wc -l) .$from -> .$to"
    rm -rf "$work/out-1" "$work/out-n" "$work/out-cli"
    mkdir "$work/out-1" "$work/out-n" "$work/out-cli"
    t0=$(now)
    window "$to" "$in" "$work/out-1" 1 "$work/messages-1" >/dev/null
    one=$(awk "BEGIN{print $(now) - $t0}")
    window "$to" "$in" "$work/out-n" "$(nproc | awk '{print ($1 > 4) ? 4 : $1}')" "$work/messages-n" >/dev/null
    "$bin/lindquell-convert" --to "$to" --out "$work/out-cli" "$in" >"$work/cli.txt" 2>&1 || true
    same=yes
    cmp -s "$work/messages-1" "$work/messages-n" || same=no
    [ "$(ls "$work/out-1")" = "$(ls "$work/out-n")" ] || same=no
    echo "window, one office:    $(ls "$work/out-1" | wc -l) converted, $(grep -c 'at line 102' "$work/messages-1" || true) failed, $(wc -l <"$work/messages-1") messages, in $one s"
    echo "window, every office:  $(ls "$work/out-n" | wc -l) converted, $(grep -c 'at line 102' "$work/messages-n" || true) failed, $(wc -l <"$work/messages-n") messages; same messages and outputs as one office: $same"
    echo "lindquell-convert:     $(tail -n 1 "$work/cli.txt")"
    printf '%-6s %12s %15s %8s\n' round cli-seconds window-seconds ratio
    for round in $(seq "$rounds"); do
        rm -rf "$work/out-cli" "$work/out-n"
        mkdir "$work/out-cli" "$work/out-n"
        t0=$(now)
        "$bin/lindquell-convert" --to "$to" --out "$work/out-cli" "$in" >/dev/null 2>&1 || true
        t1=$(now)
        window "$to" "$in" "$work/out-n" >/dev/null
        t2=$(now)
        cli=$(awk "BEGIN{print $t1 - $t0}")
        win=$(awk "BEGIN{print $t2 - $t1}")
        printf '%-6s %12.2f %15.2f %8.3f\n' "$round" "$cli" "$win" "$(awk "BEGIN{print $win / $cli}")"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
