#!/bin/sh
# Wraps an H.264 clip and a G.711 clip into frames with the clip tool and
# plays them with the client: every video frame must come out as a picture
# of its size in order, the sound as two bytes per G.711 byte, one end.
set -eu
client=$1
source_dir=$2
work=$3
clips=$4
mkdir -p "$work"
python3 "$source_dir/tools/shflclip.py" "$work/frames.shfl" --clip h264:352x288:6 --clip alaw:200 \
    --cache "$clips" > "$work/frames.txt"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} KIVO_SOUND_DEVICE=null "$client" "$work/frames.shfl" > "$work/client.out"
cat "$work/client.out"
python3 - "$work/frames.txt" "$work/client.out" <<'PY'
import sys
frames = [line.split() for line in open(sys.argv[1])]
video = [f for f in frames if f[2] == 'video']
audio_bytes = sum(int(f[4]) for f in frames if f[2] == 'audio')
out = open(sys.argv[2]).read().split('\n')
pictures = [line.split() for line in out if line.startswith('picture ')]
want = ['picture %d 352x288' % (i + 1) for i in range(len(video))]
got = [' '.join(p) for p in pictures]
sound = int(next(line.split()[1] for line in out if line.startswith('sound ')))
ends = next(line.split()[3] for line in out if line.startswith('pictures '))
ok = got == want and sound == 2 * audio_bytes and ends == '1'
print('pictures', len(got), 'of', len(want), 'sound', sound, 'of', 2 * audio_bytes, 'ends', ends)
sys.exit(0 if ok else 1)
PY
