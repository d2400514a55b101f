#!/usr/bin/env bash
# The corpus both ways (.doc to .docx, .docx to .doc) with lindquell-convert: how many
# convert, that the output folders hold nothing but finished outputs, that the private
# TMPDIR is empty afterwards, and that no input changed (checksums before and after).
# With OTHER=path/to/another/lindquell-convert, the same run with it, and the documents
# one converts and the other does not.
# Usage: bench/corpus-check.sh [CORPUS]   (BIN=build/bin)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$top/build/bin}
corpus=$(realpath "${1:-$top/../shared/corpus/poi}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
cp "$corpus"/* "$work/in/"
(cd "$work/in" && sha256sum * | sort) > "$work/before"

run() { # NAME BINARY
    local name=$1 convert=$2 tmp=$work/tmp-$1
    mkdir -p "$tmp"
    for to in docx doc; do
        local from=doc; [ $to = doc ] && from=docx
        find "$work/in" -maxdepth 1 -type f -iname "*.$from" -print0 | sort -z |
            TMPDIR=$tmp HOME=$work/home-$name xargs -0 "$convert" --to $to --out "$work/out-$name-$to" >"$work/$name-$to.log" || true
    done
    local converted
    converted=$(cat "$work/$name-docx.log" "$work/$name-doc.log" | grep -c '^converted ' || true)
    echo "$name: $converted converted; $(tail -n 1 "$work/$name-docx.log"); $(tail -n 1 "$work/$name-doc.log")"
    # Nothing but the outputs the log names, each whole.
    local stray
    stray=$(cd "$work" && for to in docx doc; do
        find "out-$name-$to" -mindepth 1 | sort > found
        sed -n 's/^converted  .* -> \(.*\) ([0-9.]* s)$/\1/p' "$name-$to.log" | sed "s|^$work/||" | sort > named
        comm -23 found named; done)
    [ -z "$stray" ] && echo "$name: output folders hold only the converted documents" ||
        { echo "$name: stray files in the output folders:"; echo "$stray" | sed 's/^/    /'; }
    [ -z "$(ls -A "$tmp")" ] && echo "$name: TMPDIR empty afterwards" ||
        echo "$name: left in TMPDIR: $(ls -A "$tmp" | head -5 | tr '\n' ' ')"
    (cd "$work/in" && sha256sum * | sort) | cmp -s - "$work/before" && echo "$name: no input changed" ||
        echo "$name: INPUTS CHANGED"
    grep -h '^converted ' "$work/$name-docx.log" "$work/$name-doc.log" | sed 's/^converted  \(.*\) -> .*/\1/' | sort > "$work/$name-converted"
}
run new "$bin/lindquell-convert"
if [ -n "${OTHER:-}" ]; then
    run other "$OTHER"
    echo "converted by the other only:"
    comm -13 "$work/new-converted" "$work/other-converted" | while read -r input; do
        echo "    $(basename "$input"): $(grep -h "^FAILED     $input:" "$work"/new-*.log | sed 's/^FAILED     [^:]*: //')"
    done
    echo "converted by this one only:"
    comm -23 "$work/new-converted" "$work/other-converted" | sed 's|.*/|    |'
fi
