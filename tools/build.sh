#!/usr/bin/env bash
# tools/build.sh <name> [cmake options...]: configures and builds one build
# tree outside the source tree and prints its path on the last line.
# Warnings are errors with KIVO_WERROR=1 or CI=true in the environment
# (tools/compile.sh); a user's build shows them and goes on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=$1; shift
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kivoplayer
base=${KIVO_BUILD_ROOT:-$cache/$(printf '%s' "$root" | md5sum | cut -c1-12)}
dir=$base/$name
if [ "$name" = source ] || { [ -e "$base/source" ] && [ ! -L "$base/source" ]; }; then
  echo "tools/build.sh: $base/source is the checkout's place; pick another tree or KIVO_BUILD_ROOT" >&2
  exit 1
fi
mkdir -p "$dir"
# The trees see the checkout as $base/source, so every path of a compile is
# the same seen from a tree in every clone (../source/src/..., with the
# units of cmake/Kivo.cmake): the compiler cache serves a clone in another
# folder, when ccache makes paths under $base relative and leaves the
# tree's own folder out of its keys.
ln -sfn "$root" "$base/source"
export CCACHE_BASEDIR=$base CCACHE_NOHASHDIR=1
# A tree made before, from the checkout's own path, is made again.
if [ -f "$dir/CMakeCache.txt" ] &&
   ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$base/source" "$dir/CMakeCache.txt"; then
  echo "== $dir was made from another source path: made again" >&2
  rm -rf "$dir"
  mkdir "$dir"
fi
# Ninja when it is there, else make; a tree keeps the generator it was made with.
generator=()
if [ ! -f "$dir/CMakeCache.txt" ]; then
  if command -v ninja >/dev/null; then generator=(-G Ninja); else generator=(-G "Unix Makefiles"); fi
fi
# Generated test data is kept by content, for every clone (cmake/Kivo.cmake).
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_FIXTURE_CACHE="$cache/fixtures" "$@")
# Configured once: a tree made with the same options is only built (its
# build files run CMake again by themselves when a CMake file changed).
# The configure step takes a minute; its progress shows on the terminal.
stamp=$dir/kivo-configure-options
if [ ! -f "$dir/build.ninja" ] && [ ! -f "$dir/Makefile" ] ||
   [ "$(cat "$stamp" 2>/dev/null)" != "$(printf '%s\n' "${options[@]}")" ]; then
  echo "== configuring $dir" >&2
  rm -f "$stamp"
  cmake -S "$base/source" -B "$dir" "${generator[@]}" "${options[@]}" >&2
  printf '%s\n' "${options[@]}" >"$stamp"
fi
targets=()
for t in ${KIVO_TARGETS:-}; do targets+=(--target "$t"); done
werror=${KIVO_WERROR:-$([ "${CI:-}" = true ] && echo 1 || echo 0)}
KIVO_WERROR=$werror cmake --build "$dir" -j "${KIVO_JOBS:-$(nproc)}" "${targets[@]}" >&2
echo "$dir"
