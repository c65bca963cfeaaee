#!/usr/bin/env bash
# tools/make-demo.sh DIR: makes the demo recording (the format tool's `demo`
# scenario, a backup folder) as DIR/demo, once: it is made again only when
# the scenario or the tool changed. Prints the folder's path on the last
# line. Clips are cached in the fixture cache of the build tree (shared by
# every checkout) when DIR is a build tree, else in the format tool's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "$1" && pwd)
out=$dir/demo
key=$(cat "$root/tools/avpfmt/scenarios/demo.json" "$root"/tools/avpfmt/*.py | sha256sum | cut -c1-32)
cache=$(sed -n 's/^KIVO_FIXTURE_CACHE:PATH=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
exec 9>"$dir/demo.lock"
flock 9
if [ ! -d "$out" ] || [ "$(cat "$out.key" 2>/dev/null)" != "$key" ]; then
  echo "Making the demo recording in $out" >&2
  rm -rf "$out" "$out.tmp" "$out.tmp.truth.json" "$out.truth.json" "$out.key"
  (cd "$root/tools" && python3 -m avpfmt make ${cache:+--cache "$cache/clips"} demo "$out.tmp" >/dev/null)
  mv "$out.tmp.truth.json" "$out.truth.json"
  mv "$out.tmp" "$out"
  echo "$key" >"$out.key"
fi
echo "$out"
