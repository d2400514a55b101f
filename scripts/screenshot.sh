#!/usr/bin/env bash
# Starts Lindquell under Xvfb and writes a screenshot of the screen.
# Usage: scripts/screenshot.sh OUT.png [SECONDS_TO_WAIT] [-- extra program arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-screenshot.png}")
wait_s=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
[ "${1:-}" != "--" ] || shift
program=${LINDQUELL_PROGRAM:-build/bin/lindquell}
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
# The program first, so that it ends as a window closed by its user would, then X.
trap '[ -z "$app" ] || { kill $app; wait $app || true; } 2>/dev/null; kill $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$program" "$@" &
app=$!
sleep "$wait_s"
DISPLAY=$display import -window root "$out"
echo "wrote $out"
