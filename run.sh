#!/usr/bin/env bash
# Installs what is missing, builds and starts the player: on the demo
# recording (made once in the build tree) without arguments, else on the
# given backup folders, disks and disk images.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/install-deps.sh"
# The program and its pictures only: the tests and benchmarks are test.sh's.
dir=$(KIVO_TARGETS=${KIVO_TARGETS-kivoplayer pictures} "$root/tools/build.sh" normal)
if [ $# -eq 0 ]; then
  demo=$("$root/tools/make-demo.sh" "$dir" | tail -n 1)
  set -- "$demo"
fi
if [ -x "$dir/bin/kivoplayer" ]; then
  exec "$dir/bin/kivoplayer" "$@"
fi
echo "The libraries are built in $dir${demo:+ and the demo recording is $demo};" \
     "there is no program to run yet."
