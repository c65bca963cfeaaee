#!/bin/sh
# Drives framesdemo on an X server with xdotool: a double click in the
# list, a right click in the tree, a shot of the screen, a drag of the
# window by its top strip and a resize by its bottom-right corner, then
# xwininfo's view of the window. Every wait is for a log line, bounded.
# Usage: frames_demo_drive.sh DEMO DIR  (the log and the files go to DIR)
set -u
. "$(dirname "$0")/demo_drive.sh"

# A log line that is exactly $1.
wait_for() {
  wait_line -x "$1"
}

wait_for "window at 100 80"
xdotool mousemove 140 148 click --repeat 2 --delay 80 1
wait_for "list double click row 0"
xdotool mousemove 440 176 click 3
wait_for "tree right click 2"
import -window root "$dir/root.png" || fail "import failed"
xdotool mousemove 400 95 mousedown 1 mousemove 450 95 mousemove 500 95 mouseup 1
wait_for "moved to 200 80"
xdotool mousemove 798 478 mousedown 1 mousemove 823 498 mousemove 848 518 mouseup 1
wait_for "sized to 650 440"
xwininfo -root -tree >"$dir/xwininfo" || fail "xwininfo failed"
touch "$dir/quit"
wait $pid
