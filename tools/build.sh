#!/usr/bin/env bash
# tools/build.sh <name> [cmake options...]: configures and builds one build
# tree outside the source tree and prints its path on the last line.
# Warnings are errors with KIVO_WERROR=1 or CI=true in the environment
# (tools/compile.sh); a user's build shows them and goes on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=$1; shift
base=${KIVO_BUILD_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/kivoplayer/$(printf '%s' "$root" | md5sum | cut -c1-12)}
dir=$base/$name
mkdir -p "$dir"
# Sources compiled alone hit the compiler cache from clones in other folders
# too; unity units include their files by absolute path, so theirs do not.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
# Ninja when it is there, else make; a tree keeps the generator it was made with.
generator=()
if [ ! -f "$dir/CMakeCache.txt" ]; then
  if command -v ninja >/dev/null; then generator=(-G Ninja); else generator=(-G "Unix Makefiles"); fi
fi
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_FIXTURE_CACHE="$base/fixture-cache" "$@")
# Configured once: a tree made with the same options is only built (its
# build files run CMake again by themselves when a CMake file changed).
# The configure step takes a minute; its progress shows on the terminal.
stamp=$dir/kivo-configure-options
if [ ! -f "$dir/build.ninja" ] && [ ! -f "$dir/Makefile" ] ||
   [ "$(cat "$stamp" 2>/dev/null)" != "$(printf '%s\n' "${options[@]}")" ]; then
  echo "== configuring $dir" >&2
  rm -f "$stamp"
  cmake -S "$root" -B "$dir" "${generator[@]}" "${options[@]}" >&2
  printf '%s\n' "${options[@]}" >"$stamp"
fi
targets=()
for t in ${KIVO_TARGETS:-}; do targets+=(--target "$t"); done
werror=${KIVO_WERROR:-$([ "${CI:-}" = true ] && echo 1 || echo 0)}
KIVO_WERROR=$werror cmake --build "$dir" -j "${KIVO_JOBS:-$(nproc)}" "${targets[@]}" >&2
echo "$dir"
