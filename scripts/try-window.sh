#!/usr/bin/env bash
# Tries the window under Xvfb with real input, as a new user would: names typed into the
# add-files dialog (from two folders, one that does not exist, a pattern), a drop from
# another program (lindquell-dragsource, offered as Move, with file://localhost and
# another machine's URLs), Tab into the format options, and the window icon. Prints what
# it finds and writes screenshots SHOT_PREFIX-*.png.
# Usage: scripts/try-window.sh SHOT_PREFIX
set -euo pipefail
cd "$(dirname "$0")/.."
shots=$(realpath -m "${1:-try}")
work=$(mktemp -d)
home=$work/home
tree=$work/docs
mkdir -p "$home" "$tree/one/sub" "$tree/two"
for f in one/a.doc one/b.docx one/c.txt one/sub/s.doc two/z.doc; do cp resources/Samples/"Sample Letter.doc" "$tree/$f"; done
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
trap 'kill $app 2>/dev/null; sleep 1; kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$display
HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=xcb build/bin/lindquell &
app=$!
win=$(xdotool search --sync --onlyvisible --name '^Lindquell$' | head -1)
sleep 1
# The window is centred on the 1024x768 screen: its client area starts at (244, 186).
click() { xdotool mousemove $((244 + $1)) $((186 + $2)) click 1; sleep 0.7; }
typed() { xdotool type --delay 20 "$1"; xdotool key Return; sleep 1; }
dialog() { click 136 133; xdotool search --sync --onlyvisible --name '^Add File' >/dev/null; sleep 1; }
gone() { while xdotool search --onlyvisible --name '^Add File' >/dev/null 2>&1; do sleep 0.3; done; }

echo "icon: $(xprop -id "$win" _NET_WM_ICON | head -c 50 | tr -d '\n\t')"
# There is no taskbar to show it on: draw what the window hands the desktop instead.
xprop -id "$win" -notype 32c _NET_WM_ICON | python3 -c '
import sys
values = [int(v) for v in sys.stdin.read().split("=", 1)[1].replace(",", " ").split()]
width, height = values[0], values[1]
pixels = values[2:2 + width * height]
sys.stdout.buffer.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
sys.stdout.buffer.write(bytes(c for p in pixels for c in ((p >> 16) & 255, (p >> 8) & 255, p & 255, (p >> 24) & 255)))
' | convert pam:- -background white -flatten -scale 400% "$shots-0-icon.png"
import -window root "$shots-1-start.png"

dialog
typed "$tree/one/"
typed "\"$tree/two/z.doc\" \"a.doc\" \"sub/s.doc\" \"new.doc\""
gone
echo "after typed names: dialog closed"

dialog
typed "$tree/one/"
typed "*.txt"
import -window root "$shots-2-pattern.png"
typed "c.txt"
gone

xdotool mousemove 0 0 # out of the way of the drag source's window
build/bin/lindquell-dragsource --offer copymove --propose move "file://localhost$tree/one/b.docx" \
    "file://otherhost$tree/two/z.doc" "file://$(hostname)$tree/one/c.txt" >"$work/answer" &
source_pid=$!
src=$(xdotool search --sync --onlyvisible --name '^lindquell-dragsource$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$src")"
xdotool mousemove $((X + 80)) $((Y + 40)) mousedown 1
for step in $(seq 1 20); do
    xdotool mousemove $((X + 80 + (244 + 268 - X - 80) * step / 20)) $((Y + 40 + (186 + 70 - Y - 40) * step / 20))
    sleep 0.1
done
sleep 0.5
xdotool mouseup 1
for _ in $(seq 1 20); do [ -s "$work/answer" ] && break; sleep 0.2; done
echo "drop answered: $(cat "$work/answer")"
wait $source_pid || true
echo "dragged file still there: $(test -f "$tree/one/b.docx" && echo yes || echo no)"
sleep 1
import -window root "$shots-3-list.png"

click 268 20 # the list
xdotool key Tab
sleep 0.5
import -window root "$shots-4-tab.png"
echo "screenshots: $shots-*.png; items are below $tree"
