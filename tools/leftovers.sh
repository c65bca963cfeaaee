# Sourced by test.sh: finds what a test run left behind. The run is named
# by $run (its folder) and marks the processes it starts with
# KIVO_TEST_RUN=$run in their environment.

# Mounts and loop devices under this run's folders (its temporary folder,
# the build trees) and processes started by its tests.
left_behind() {
  local p
  for p in "$run" "$@"; do
    { findmnt -rn -o TARGET || true; } | awk -v p="$p/" 'index($0 "/", p) == 1 { print "mount " $0 }'
    { losetup -n -l -O NAME,BACK-FILE 2>/dev/null || true; } |
      awk -v p="$p/" '{ name = $1; $1 = ""; sub(/^ /, "") } index($0, p) == 1 { print "loop device " name " on " $0 }'
  done
  # grep fails both when nothing matches and when a process ends while it
  # reads: neither is a finding, and under pipefail either would end the run.
  { grep -lzxF "KIVO_TEST_RUN=$run" /proc/[0-9]*/environ 2>/dev/null || true; } | while read -r p; do
    p=${p%/environ}
    echo "process ${p#/proc/} $(cat "$p/comm" 2>/dev/null)"
  done
}
# Fails naming what the tests left behind, once it had 10 s to go.
check_leftovers() {
  # This shell's own commands must not count as the tests'.
  local marker=$KIVO_TEST_RUN found tries
  unset KIVO_TEST_RUN
  for tries in $(seq 20); do
    found=$(left_behind "$@")
    [ -z "$found" ] && break
    sleep 0.5
  done
  export KIVO_TEST_RUN=$marker
  [ -z "$found" ] && return 0
  echo "== FAILED: the tests left behind:"
  echo "$found"
  return 1
}
