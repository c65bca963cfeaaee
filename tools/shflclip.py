#!/usr/bin/env python3
"""Wraps ffmpeg-encoded clips into a file of 'SHFL' frames, as a player's
input receives them: frame times, media times, running frame numbers, key
flags and the 12-byte extensions of key and audio frames.

    python3 tools/shflclip.py OUT --clip h264:352x288:6 --clip h264:704x576:3
    python3 tools/shflclip.py OUT --clip mjpeg:320x240:3 --clip alaw:400 --clip mulaw:400

A clip is h264:WxH:FRAMES, hevc:WxH:FRAMES, mjpeg:WxH:FRAMES (25 frames
per second), or alaw:MS / mulaw:MS (8 kHz G.711 cut into frames of
--audio-bytes). H.265 clips are made by libx265 in closed groups of --gop
pictures with the further x265 parameters of --x265 ("ref=3:bframes=3").
With --numbered the video clips are numbered colour clips (the format
tool's), each picture carrying its frame number. Clips
follow one another in the file; --keep DIR copies each clip's encoded
stream to DIR/clipN.<kind> so tests can decode it with ffmpeg. Every frame
line is also printed: index, clip, kind, key flag, payload length.
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from avpfmt import clips as C  # noqa: E402
from avpfmt import layout as L  # noqa: E402
from avpfmt import numbered  # noqa: E402

RATE = 25
FRAME_TICKS = 10_000_000 // RATE  # 100 ns units per video frame
AUDIO_FORMATS = {"alaw": L.AUDIO_G711A, "mulaw": L.AUDIO_G711U}


def parse_clip(text):
    parts = text.split(":")
    kind = parts[0]
    if kind in ("h264", "hevc", "mjpeg") and len(parts) == 3:
        w, h = (int(v) for v in parts[1].lower().split("x"))
        return {"kind": kind, "width": w, "height": h, "frames": int(parts[2])}
    if kind in AUDIO_FORMATS and len(parts) == 2:
        return {"kind": kind, "ms": int(parts[1])}
    raise argparse.ArgumentTypeError("bad clip %r" % text)


def video_units(clip, args, first_number, cache):
    """(payload, key) per picture, and the path of the encoded stream."""
    settings = {"size": "%dx%d" % (clip["width"], clip["height"]),
                "rate": RATE, "seconds": clip["frames"] / RATE, "gop": args.gop}
    if args.numbered:
        settings.update(source=numbered.SOURCE, colour=numbered.PALETTE[0], first_number=first_number)
    if clip["kind"] in ("h264", "hevc"):
        if clip["kind"] == "hevc":
            settings.update(codec="hevc", x265=args.x265)
        path, _, units, fourcc = C.encode_video(settings, cache)
    else:
        path, _ = C.encode_mjpeg(settings, cache)
        with open(path, "rb") as f:
            units = [(p, True) for p in C.split_jpeg_pictures(f.read())]
        fourcc = b"MJPG"
    if len(units) != clip["frames"]:
        raise C.ClipError("%s: %d pictures, wanted %d"
                          % (clip["kind"], len(units), clip["frames"]))
    return units, fourcc, path


def audio_units(clip, chunk, cache):
    path = C.encode_g711(clip["ms"] / 1000, cache, law=clip["kind"])
    with open(path, "rb") as f:
        data = f.read()
    return [data[i:i + chunk] for i in range(0, len(data), chunk)], path


def build(args):
    cache = C.cache_dir(args.cache)
    out, lines = [], []
    number = args.number
    time = args.time
    media = args.media_time
    for index, clip in enumerate(args.clip):
        if clip["kind"] in AUDIO_FORMATS:
            units, path = audio_units(clip, args.audio_bytes, cache)
            fmt = AUDIO_FORMATS[clip["kind"]]
            for payload in units:
                ext = L.audio_ext(audio_format=fmt, bits=16)
                out.append(L.pack_frame(channel=bytes(16), time=time, kind=L.KIND_AUDIO, key=True,
                                        payload=payload, ext=ext, number=number, media_time=media))
                lines.append((len(out) - 1, index, "audio", 1, len(payload)))
                ticks = len(payload) * 10_000_000 // 8000
                time += ticks
                media += ticks
        else:
            units, fourcc, path = video_units(clip, args, number + 1, cache)
            for payload, key in units:
                ext = L.video_ext(width=clip["width"], height=clip["height"], fourcc=fourcc) if key else None
                number += 1
                out.append(L.pack_frame(channel=bytes(16), time=time, kind=L.KIND_VIDEO, key=key,
                                        payload=payload, ext=ext, number=number, media_time=media))
                lines.append((len(out) - 1, index, "video", int(key), len(payload)))
                time += FRAME_TICKS
                media += FRAME_TICKS
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            shutil.copyfile(path, os.path.join(args.keep, "clip%d.%s" % (index, clip["kind"])))
    with open(args.out, "wb") as f:
        f.write(b"".join(out))
    return lines


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--clip", type=parse_clip, action="append", required=True)
    ap.add_argument("--gop", type=int, default=3, help="H.264 and H.265 key-frame interval")
    ap.add_argument("--x265", default="", help="further x265 parameters of H.265 clips")
    ap.add_argument("--numbered", action="store_true", help="numbered colour clips")
    ap.add_argument("--audio-bytes", type=int, default=320, help="G.711 bytes per frame")
    ap.add_argument("--number", type=int, default=0, help="frame number before the first video frame")
    ap.add_argument("--time", type=int, default=133_000_000_000_000_000, help="first frame time (FILETIME)")
    ap.add_argument("--media-time", type=int, default=1_000_000, help="first media time")
    ap.add_argument("--keep", help="folder for the encoded streams")
    ap.add_argument("--cache", help="clip cache folder")
    args = ap.parse_args(argv)
    try:
        for line in build(args):
            print(*line)
    except C.ClipError as e:
        print("shflclip: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
