#!/usr/bin/env bash
# tools/compile.sh COMPILER ARGS...: the compile launcher of every tree
# (CMakeLists.txt). It compiles through ccache when ccache is installed.
# With KIVO_WERROR=1 in the build's environment (tools/build.sh sets it for
# CI=true) a compile that warns fails, as -Werror would, and its object is
# removed, so the next build compiles it again. The switch stays out of the
# compile line: builds with and without it share the compiler cache (which
# shows a hit's warnings again), and switching never reconfigures a tree.
cache=()
if command -v ccache >/dev/null; then cache=(ccache); fi
if [ "${KIVO_WERROR:-0}" != 1 ]; then exec "${cache[@]}" "$@"; fi
said=$(mktemp)
trap 'rm -f "$said"' EXIT
"${cache[@]}" "$@" 2>"$said"
status=$?
cat "$said" >&2
if [ $status -eq 0 ] && grep -q ': warning: ' "$said"; then
  out=
  for ((i = 1; i < $#; i++)); do
    if [ "${!i}" = -o ]; then j=$((i + 1)); out=${!j}; fi
  done
  [ -n "$out" ] && rm -f "$out"
  echo "tools/compile.sh: warnings are errors here (KIVO_WERROR=1, or CI=true); ${out:-the output} removed" >&2
  status=1
fi
exit $status
