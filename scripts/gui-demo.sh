#!/usr/bin/env bash
# Uses Lindquell under Xvfb as a person would: adds every .doc/.docx of IN_DIR through
# the add-files dialog, types OUT_DIR into the output folder box, picks the format,
# presses "Start Saving", and takes screenshots before, during and after the run.
# Usage: scripts/gui-demo.sh IN_DIR OUT_DIR SHOT_PREFIX [doc|docx]
set -euo pipefail
cd "$(dirname "$0")/.."
in=$(realpath "$1"); out=$(realpath -m "$2"); shots=$(realpath -m "$3"); format=${4:-docx}
mkdir -p "$out"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
home=$(mktemp -d)
trap 'kill $app 2>/dev/null; sleep 1; kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT
sleep 1
export DISPLAY=$display
HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=xcb build/bin/lindquell &
app=$!
sleep 3
# The window is centred on the 1024x768 screen: its client area starts at (244, 186).
click() { xdotool mousemove $((244 + $1)) $((186 + $2)) click 1; sleep 0.7; }
click 136 133 # "Add Doc/Docx File(s)"
sleep 1
xdotool type --delay 5 "$in/"
xdotool key Return
sleep 1
names=$(cd "$in" && ls | grep -iE '\.docx?$' | sed 's/.*/"&"/' | tr '\n' ' ')
xdotool type --delay 2 "$names"
xdotool key Return
sleep 1
if [ "$format" = docx ]; then click 34 237; else click 34 214; fi # the format option
click 250 293 # the output folder box
xdotool key ctrl+a
xdotool type --delay 5 "$out/"
import -window root "$shots-1-ready.png"
click 268 337 # "Start Saving"
sleep 2
import -window root "$shots-2-running.png"
for _ in $(seq 1 300); do
    # The run ends with its "Done." message; error reports come before it.
    if xdotool search --name '^Lindquell$' >/dev/null 2>&1 && [ "$(xdotool search --name '^Lindquell$' | wc -l)" -gt 1 ]; then
        break
    fi
    if xdotool search --name '^Application Error$' >/dev/null 2>&1; then
        import -window root "$shots-3-report.png"
        xdotool key Return
    fi
    sleep 1
done
import -window root "$shots-4-done.png"
xdotool key Return
sleep 1
echo "outputs in $out:"
ls -la "$out"
