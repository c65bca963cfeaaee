#!/bin/sh
# Drives controlsdemo on an X server with xdotool, as a person would:
# clicks on the check box and the picture button, a menu item chosen by
# keyboard, a rest on the button, and a shot of the whole screen with the
# tooltip. Every wait is for a line of the demo's log, and bounded.
# Usage: controls_demo_drive.sh DEMO DIR  (the log and the shot go to DIR)
set -u
. "$(dirname "$0")/demo_drive.sh"

# A log line that begins with $1.
wait_for() {
  wait_line "^$1"
}

wait_for "window at"
x=$(awk '/^window at/ {print $3}' "$log")
y=$(awk '/^window at/ {print $4}' "$log")

xdotool mousemove $((x + 30)) $((y + 30)) click 1
wait_for "check box"
xdotool mousemove $((x + 40)) $((y + 80)) click 1
wait_for "button"
xdotool mousemove $((x + 300)) $((y + 200)) click 3
wait_for "menu shown"
xdotool key Down Down Return
wait_for "command"
# A rest on the button, after a move onto it.
xdotool mousemove $((x + 38)) $((y + 78))
xdotool mousemove $((x + 40)) $((y + 80))
wait_for "tip shown"
import -window root "$dir/root.png" || fail "import failed"
touch "$dir/quit"
wait $pid
