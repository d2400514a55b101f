#!/usr/bin/env bash
# Renders the icon drawing into the PNGs kept beside it (packaging/icons/png/), which the
# program builds in and the package installs when rsvg-convert is not at hand. Rerun after
# changing the drawing; a test compares them with a fresh rendering.
# Usage: scripts/make-icons.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
svg=packaging/icons/org.lindquell.Lindquell.svg
out=${1:-packaging/icons/png}
mkdir -p "$out"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --format png "$svg" --output "$out/${size}x${size}.png"
done
echo "wrote $out"
