#!/usr/bin/env bash
# Tries the window under Xvfb as a new user's first run: "Load Sample/Example Files"
# (the question answered No), "Start Saving" pressed with Enter on the focused button,
# then "Save All As Docx (Word 2007)" into a folder typed as "~/Converted". Counts the
# documents written, watches for any "Application Error" box throughout, and writes
# screenshots SHOT_PREFIX-*.png.
# Usage: scripts/try-samples.sh SHOT_PREFIX
set -euo pipefail
cd "$(dirname "$0")/.."
shots=$(realpath -m "${1:-samples}")
work=$(mktemp -d)
home=$work/home
mkdir -p "$home/Desktop" "$home/Converted" # a desktop session has its Desktop folder
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
watcher=""
trap '[ -z "$watcher" ] || kill $watcher 2>/dev/null; [ -z "$app" ] || { kill $app; wait $app || true; } 2>/dev/null
      kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$display
HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=xcb build/bin/lindquell &
app=$!
xdotool search --sync --onlyvisible --name '^Lindquell$' >/dev/null
sleep 1
# Every error box that ever shows, however briefly.
(while true; do xdotool search --onlyvisible --name '^Application Error$' >>"$work/errors" 2>/dev/null || true
    sleep 0.2; done) &
watcher=$!
# The window is centred on the 1024x768 screen: its client area starts at (244, 186).
click() { xdotool mousemove $((244 + $1)) $((186 + $2)) click 1; sleep 0.7; }
boxes() { xdotool search --onlyvisible --name '^Lindquell$' 2>/dev/null | wc -l; }
# Waits for a message box over the window (a second "Lindquell" window), up to $1 s.
await_box() { for _ in $(seq $(($1 * 5))); do [ "$(boxes)" -ge 2 ] && return 0; sleep 0.2; done; return 1; }
seconds() { local ms=$((($(date +%s%N) - $1) / 1000000)); printf '%d.%01d' $((ms / 1000)) $((ms % 1000 / 100)); }
outputs() { find "$1" -maxdepth 1 -name "*.$2" | wc -l; }
import -window root "$shots-1-start.png"

click 400 167 # "Load Sample/Example Files"
await_box 10 || { echo "no question about the samples' folder"; exit 1; }
import -window root "$shots-2-question.png"
xdotool key Escape # No
sleep 1
import -window root "$shots-3-samples.png"

# The focus is on the button just clicked; two steps back lies "Start Saving".
xdotool key shift+Tab shift+Tab
start=$(date +%s%N)
xdotool key Return
await_box 120 || { echo "the doc run did not end"; exit 1; }
echo "doc run: $(seconds "$start") s, $(outputs "$home/Desktop" doc) .doc written to ~/Desktop"
import -window root "$shots-4-doc-done.png"
xdotool key Return # OK
sleep 1

click 60 237 # "Save All As Docx (Word 2007)"
click 200 293 # the output folder box
xdotool key ctrl+a
xdotool type --delay 20 "~/Converted"
sleep 0.5
start=$(date +%s%N)
click 268 337 # "Start Saving"
await_box 120 || { echo "the docx run did not end"; exit 1; }
echo "docx run: $(seconds "$start") s, $(outputs "$home/Converted" docx) .docx written to ~/Converted"
import -window root "$shots-5-docx-done.png"
xdotool key Return
sleep 1
import -window root "$shots-6-after.png"
echo "folder named ~ in the working folder: $(test -e '~' && echo yes || echo no)"
echo "stored output folder: $(grep '^Text1' "$home/.config/Quorvane.ini" || true)"
echo "error boxes seen: $(sort -u "$work/errors" 2>/dev/null | wc -l)"
echo "screenshots: $shots-*.png"
