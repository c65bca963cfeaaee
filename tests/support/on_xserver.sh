#!/bin/sh
# on_xserver.sh WxHxD COMMAND [ARG...]: runs the command on an Xvfb of its
# own, with a screen of that size, and answers the command's exit status.
# The server picks a free display number itself (-displayfd), so runs that
# start at the same moment (several test programs, several developers)
# never race for one, as "xvfb-run -a" can. No window manager runs.
# -noreset: by default the server resets when its last client leaves and
# drops every client still connecting then; a drive that polls with short
# clients (xwininfo, xdotool) while the program connects lost it that way
# ("could not connect to display").
screen=$1
shift
tmp=$(mktemp -d) || exit 98
# The server's shell opens the file after the fork: make it before.
: >"$tmp/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/server.log" 2>&1 &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$tmp"
}
# The number comes with a newline once the server listens; at most 20 s.
tries=0
until [ "$(wc -l <"$tmp/display")" -ge 1 ]; do
  tries=$((tries + 1))
  if [ $tries -gt 400 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "on_xserver: Xvfb did not start"
    cat "$tmp/server.log"
    stop
    exit 99
  fi
  sleep 0.05
done
DISPLAY=:$(head -n 1 "$tmp/display")
export DISPLAY
"$@"
status=$?
stop
exit $status
