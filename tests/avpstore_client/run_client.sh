#!/bin/sh
# Makes a disk image and a backup folder with the format tool and plays the
# first channel of each with the client; the frame count must equal the
# tool's ground truth.
set -eu
client=$1
source_dir=$2
work=$3
clips=${4:-$work/clips}
export TZ=UTC
rm -rf "$work/disk" "$work/folder" "$work"/*.truth.json
mkdir -p "$work"
cd "$source_dir"
python3 -m tools.avpfmt make --cache "$clips" disk_2ch "$work/disk" >/dev/null
python3 -m tools.avpfmt make --cache "$clips" backup_2ch "$work/folder" >/dev/null
for fixture in disk folder; do
    "$client" "$work/$fixture" 0 > "$work/$fixture.out"
    cat "$work/$fixture.out"
    python3 - "$work/$fixture.truth.json" "$work/$fixture.out" <<'PY'
import json, sys
truth = json.load(open(sys.argv[1]))
out = open(sys.argv[2]).read().split()
first = out[out.index('channel') + 1]
want = len(truth['frames'][first])
got = int(out[out.index('frames') + 1])
print('channel', first, 'frames', got, 'truth', want)
sys.exit(0 if got == want else 1)
PY
done
