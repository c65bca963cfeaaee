#!/usr/bin/env bash
# tools/build.sh <name> [cmake options...]: configures and builds one build
# tree outside the source tree and prints its path on the last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=$1; shift
base=${KIVO_BUILD_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/kivoplayer/$(printf '%s' "$root" | md5sum | cut -c1-12)}
dir=$base/$name
mkdir -p "$dir"
# Fresh clones in other folders still hit the compiler cache.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${KIVO_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "${KIVO_JOBS:-$(nproc)}" "${targets[@]}" >&2
echo "$dir"
