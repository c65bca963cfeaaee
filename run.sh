#!/usr/bin/env bash
# Installs what is missing, builds and starts the player: on the demo
# recording (made once in the build tree) without arguments, else on the
# given backup folders, disks and disk images. The first run configures
# and builds (several minutes); later runs build only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/install-deps.sh"
# The program (it brings its pictures): the tests and benchmarks are test.sh's.
# KIVO_RUN_TREE="NAME [CMAKE OPTIONS...]" takes another tree of
# tools/build.sh, as it was made (its start's test runs in test.sh's trees).
source "$root/tools/run-tree.sh"
read -r -a tree <<<"${KIVO_RUN_TREE:-${run_tree[*]}}"
dir=$(KIVO_TARGETS=${KIVO_TARGETS-kivoplayer} "$root/tools/build.sh" "${tree[@]}")
if [ $# -eq 0 ]; then
  demo=$("$root/tools/make-demo.sh" "$dir" | tail -n 1)
  set -- "$demo"
fi
player=$dir/bin/kivoplayer
if [ ! -x "$player" ]; then
  echo "The libraries are built in $dir${demo:+ and the demo recording is $demo};" \
       "there is no program to run yet."
  exit 0
fi
echo "Starting $player" >&2
echo "(to start it directly: '$player' [FOLDER|DISK|IMAGE...])" >&2
exec "$player" "$@"
