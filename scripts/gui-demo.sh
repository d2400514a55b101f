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
while xdotool search --name '^Add File' >/dev/null 2>&1; do sleep 0.5; done
sleep 1
if [ "$format" = docx ]; then click 34 237; else click 34 214; fi # the format option
click 250 293 # the output folder box
xdotool key ctrl+a
xdotool type --delay 5 "$out/"
import -window root "$shots-1-ready.png"
click 268 337 # "Start Saving"
sleep 2
import -window root "$shots-2-running.png"
# Error reports are answered with OK and the question about a running office with Yes,
# until the small "Done." box ends the run.
reports=0
for _ in $(seq 1 1800); do
    if xdotool search --name '^Application Error$' >/dev/null 2>&1; then
        [ $reports -eq 0 ] && import -window root "$shots-3-report.png"
        reports=$((reports + 1))
        xdotool key Return
        sleep 0.2
        continue
    fi
    boxes=$(xdotool search --onlyvisible --name '^Lindquell$' 2>/dev/null | while read -r w; do
        xdotool getwindowgeometry "$w" | awk '/Geometry/ {split($2, g, "x"); print g[1]}'; done | sort -n | head -1)
    if [ "$(xdotool search --onlyvisible --name '^Lindquell$' | wc -l)" -gt 1 ]; then
        if [ "${boxes:-999}" -lt 200 ]; then
            import -window root "$shots-4-done.png"
            xdotool key Return
            break
        fi
        xdotool key Return # the question about an office already open: Yes
    fi
    sleep 0.5
done
echo "error reports answered: $reports"
sleep 1
echo "outputs in $out:"
ls -la "$out"
