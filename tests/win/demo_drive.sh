# Shared by the demo drive scripts (sourced): starts DEMO with its log in
# DIR, and offers fail and a bounded wait for a log line.
# Sets: demo, dir, log, pid.
demo=$1
dir=$2
log=$dir/log

"$demo" --log "$log" --quit "$dir/quit" --seconds 60 >"$dir/out" 2>&1 &
pid=$!

fail() {
  echo "drive: $1"
  touch "$dir/quit"
  wait $pid
  exit 1
}

# Waits up to 20 s for a log line that matches the grep options and text.
wait_line() {
  tries=0
  until grep -q "$@" "$log" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -gt 400 ] && fail "no '$*' in the log"
    kill -0 $pid 2>/dev/null || fail "the demo ended before '$*'"
    sleep 0.05
  done
}
