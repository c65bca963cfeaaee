#!/bin/sh
# Starts kivoplayer on an X server, waits (bounded) until its main window
# is shown, and answers the close button's question twice: Cancel (Escape),
# after which the program must still run, then OK (Return), after which it
# must end within 10 s. Writes "status N" (the exit status) to DIR/result.
# With paths, each of them must be refused with a message: each message is
# awaited in turn, the trace as it stands then is copied to
# DIR/trace-at-box-N (N from 1), and the message is answered (Return);
# then the close.
# Usage: close_drive.sh PLAYER DIR [PATH...]  (DIR is its XDG_STATE_HOME and takes the outputs)
set -u
player=$1
dir=$2
shift 2
XDG_STATE_HOME=$dir "$player" "$@" >"$dir/out" 2>&1 &
pid=$!

fail() {
  echo "drive: $1"
  kill $pid 2>/dev/null
  exit 1
}

# Polls the command every 50 ms, at most 20 s.
wait_until() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ $tries -gt 400 ] && fail "$2"
    kill -0 $pid 2>/dev/null || fail "the program ended: $2"
    sleep 0.05
  done
}

main_shown() {
  xwininfo -name KIVOPlayer 2>/dev/null | grep -q "Map State: IsViewable"
}

# The shown windows of the program other than the main window.
others() {
  xdotool search --onlyvisible --pid $pid 2>/dev/null | grep -v "^$main$"
}

box_shown() {
  [ -n "$(others)" ]
}

box_gone() {
  [ -z "$(others)" ]
}

# The box answered last is no longer shown (another may be).
answered_gone() {
  ! others | grep -q "^$box$"
}

# Answers the shown message box (its window in $box) with a key.
reply() {
  box=$(others | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
  xdotool mousemove $((BOX_X + BOX_WIDTH / 2)) $((BOX_Y + 8))
  xdotool key "$1"
}

# Clicks the close button, then answers the question with a key.
answer() {
  xdotool mousemove $((X + WIDTH - 15)) $((Y + 17)) click 1
  # Off the button, so that no tooltip shows.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 200))
  wait_until box_shown "no question after the close button"
  reply "$1"
}

wait_until main_shown "the main window was not shown"
main=$(xdotool search --onlyvisible --name '^KIVOPlayer$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$main")"

n=0
while [ $n -lt $# ]; do
  n=$((n + 1))
  wait_until box_shown "no message for path $n"
  cp "$dir/kivoplayer/errLog.txt" "$dir/trace-at-box-$n"
  reply Return
  wait_until answered_gone "the message for path $n stayed"
done

answer Escape
wait_until box_gone "the question stayed after Cancel"
main_shown || fail "the main window went after Cancel"

answer Return
tries=0
while kill -0 $pid 2>/dev/null; do
  tries=$((tries + 1))
  [ $tries -gt 200 ] && fail "still running 10 s after OK"
  sleep 0.05
done
wait $pid
echo "status $?" >"$dir/result"
exit 0
