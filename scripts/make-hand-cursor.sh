#!/usr/bin/env bash
# Draws the hand pointer and writes it as a 32x32 Windows cursor file, hotspot on the
# fingertip. The result is kept in resources/HAND-M.CUR; rerun only to change the drawing.
# Usage: scripts/make-hand-cursor.sh [OUT.CUR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-resources/HAND-M.CUR}
hotspot_x=10
hotspot_y=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 32x32 xc:none +antialias -fill white -stroke black -strokewidth 1 \
    -draw "polygon 9,2 10,1 12,1 13,2 13,10 14,9 16,9 17,10 17,11 18,10 20,10 21,11 21,12 22,11 24,11 25,12 25,20 24,23 22,25 22,29 10,29 10,25 5,20 3,17 3,15 4,14 6,14 9,17" \
    -draw "line 17,11 17,15" -draw "line 21,12 21,15" \
    -fill black -draw "rectangle 10,29 22,30" \
    PNG32:"$work/hand.png"
convert "$work/hand.png" ICO:"$work/hand.ico"

# An icon file differs from a cursor file in its type word (1 -> 2) and in two fields of
# its directory entry, which a cursor uses for the hotspot.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }
cp "$work/hand.ico" "$work/hand.cur"
le16 2 | dd of="$work/hand.cur" bs=1 seek=2 conv=notrunc status=none
{ le16 "$hotspot_x"; le16 "$hotspot_y"; } | dd of="$work/hand.cur" bs=1 seek=10 conv=notrunc status=none
mv "$work/hand.cur" "$out"
echo "wrote $out"
