#!/bin/sh
# Makes a disk image and a backup folder with the format tool and plays the
# first channel of each with the client; the frame count must equal the
# tool's ground truth. The disk's channel is also exported into a backup
# folder, which must play the same frames again.
set -eu
client=$1
source_dir=$2
work=$3
clips=${4:-$work/clips}
export TZ=UTC
rm -rf "$work/disk" "$work/folder" "$work/export" "$work"/*.truth.json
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
mkdir -p "$work/export"
"$client" "$work/disk" 0 "$work/export" > "$work/export.out"
exported=$(ls "$work/export")
"$client" "$work/export/$exported" 0 > "$work/reopened.out"
want=$(sed -n 's/^frames \([0-9]*\) .*/\1/p' "$work/export.out")
got=$(sed -n 's/^frames \([0-9]*\) .*/\1/p' "$work/reopened.out")
echo "exported $want frames, the folder plays $got"
test "$want" = "$got"
