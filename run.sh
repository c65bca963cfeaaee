#!/usr/bin/env bash
# Installs what is missing, builds and starts the player.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/install-deps.sh"
dir=$("$root/tools/build.sh" normal)
if [ -x "$dir/bin/kivoplayer" ]; then
  exec "$dir/bin/kivoplayer" "$@"
fi
echo "The libraries are built in $dir; there is no program to run yet."
