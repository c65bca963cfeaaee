#!/bin/sh
# Starts kivoplayer on an X server and waits, bounded, until its main
# window is shown; then saves what xwininfo and xprop see of it and ends
# the program.
# Usage: program_drive.sh PLAYER DIR  (DIR is its XDG_STATE_HOME and takes the outputs)
set -u
player=$1
dir=$2
XDG_STATE_HOME=$dir "$player" >"$dir/out" 2>&1 &
pid=$!
tries=0
until xwininfo -name KIVOPlayer 2>/dev/null | grep -q "Map State: IsViewable"; do
  tries=$((tries + 1))
  if [ $tries -gt 400 ] || ! kill -0 $pid 2>/dev/null; then
    echo "drive: the main window was not shown"
    kill $pid 2>/dev/null
    exit 1
  fi
  sleep 0.05
done
xwininfo -name KIVOPlayer >"$dir/xwininfo"
xprop -name KIVOPlayer >"$dir/xprop"
kill $pid
wait $pid
exit 0
