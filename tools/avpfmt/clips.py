"""Clips for the fixtures: H.264, H.265 and MJPEG encoded with the ffmpeg command at
run time and kept in a cache directory, split into access units or pictures;
G.711 A-law and u-law sound made the same way."""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import time

from . import numbered

DEFAULT_CLIP = {
    "source": "testsrc", "size": "176x144", "rate": 25, "seconds": 4,
    "gop": 25, "qp": 28, "noise": 0,
}


class ClipError(Exception):
    pass


def cache_dir(explicit=None):
    path = explicit or os.environ.get("AVPFMT_CACHE")
    if not path:
        base = os.environ.get("XDG_CACHE_HOME") or os.path.join(
            os.path.expanduser("~"), ".cache")
        path = os.path.join(base, "kivo-avpfmt")
    os.makedirs(path, exist_ok=True)
    return path


def find_ffmpeg(wait_seconds=120):
    """The ffmpeg command; a package install may still be running, so give
    it a while to appear."""
    deadline = time.monotonic() + wait_seconds
    while True:
        exe = shutil.which("ffmpeg")
        if exe:
            return exe
        if time.monotonic() >= deadline:
            raise ClipError("the ffmpeg command is not installed")
        time.sleep(5)


def _run_cached(args, suffix, cache):
    """Runs ffmpeg writing to a temporary name and renames the result into
    the cache under a name derived from the arguments, so concurrent runs
    never see half-written clips."""
    key = hashlib.sha256(json.dumps(args).encode()).hexdigest()[:24]
    path = os.path.join(cache, key + suffix)
    if os.path.exists(path):
        return path
    exe = find_ffmpeg()
    fd, tmp = tempfile.mkstemp(dir=cache, suffix=suffix + ".part")
    os.close(fd)
    try:
        cmd = [exe, "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
        cmd += args + [tmp]
        res = subprocess.run(cmd, capture_output=True, text=True)
        if res.returncode != 0:
            raise ClipError("ffmpeg failed: %s" % res.stderr.strip())
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)
    return path


def clip_settings(settings):
    full = dict(DEFAULT_CLIP)
    full.update(settings or {})
    w, h = (int(v) for v in str(full["size"]).lower().split("x"))
    full["width"], full["height"] = w, h
    return full


def encode_h264(settings, cache):
    s = clip_settings(settings)
    if numbered.is_numbered(s):
        args = numbered.lavfi_args(s)
    else:
        src = "%s=size=%dx%d:rate=%s:duration=%s" % (
            s["source"], s["width"], s["height"], s["rate"], s["seconds"])
        args = ["-f", "lavfi", "-i", src]
        if s["noise"]:
            args += ["-vf", "noise=alls=%d:allf=t" % int(s["noise"])]
    # Fixed GOP, no B-frames: every access unit is decoded in the order it
    # is stored, and every key frame carries its parameter sets.
    args += ["-c:v", "libx264", "-preset", "ultrafast", "-qp", str(s["qp"]),
             "-g", str(s["gop"]), "-keyint_min", str(s["gop"]),
             "-sc_threshold", "0", "-bf", "0", "-pix_fmt", "yuv420p",
             "-threads", "1", "-f", "h264"]
    return _run_cached(args, ".h264", cache), s


# x265 settings of H.265 clips: a closed group of pictures (key frames are
# IDR pictures, as recorders code them), a key frame every gop pictures and
# no others; the clip's own x265 parameters ("ref=3:bframes=3") go last.
HEVC_BASE = "keyint={gop}:min-keyint={gop}:scenecut=0:open-gop=0:log-level=error"


def encode_hevc(settings, cache):
    s = clip_settings(settings)
    if numbered.is_numbered(s):
        args = numbered.lavfi_args(s)
    else:
        src = "%s=size=%dx%d:rate=%s:duration=%s" % (
            s["source"], s["width"], s["height"], s["rate"], s["seconds"])
        args = ["-f", "lavfi", "-i", src]
        if s["noise"]:
            args += ["-vf", "noise=alls=%d:allf=t" % int(s["noise"])]
    params = HEVC_BASE.format(gop=int(s["gop"]))
    if s.get("x265"):
        params += ":" + s["x265"]
    args += ["-c:v", "libx265", "-preset", "ultrafast", "-x265-params", params,
             "-pix_fmt", "yuv420p", "-threads", "1", "-f", "hevc"]
    return _run_cached(args, ".hevc", cache), s


def encode_mjpeg(settings, cache):
    s = clip_settings(settings)
    src = "%s=size=%dx%d:rate=%s:duration=%s" % (
        s["source"], s["width"], s["height"], s["rate"], s["seconds"])
    args = ["-f", "lavfi", "-i", src, "-c:v", "mjpeg", "-q:v", "3",
            "-pix_fmt", "yuvj420p", "-threads", "1", "-f", "mjpeg"]
    return _run_cached(args, ".mjpeg", cache), s


def encode_alaw(seconds, cache, frequency=440):
    return encode_g711(seconds, cache, frequency, "alaw")


def encode_g711(seconds, cache, frequency=440, law="alaw"):
    """8 kHz G.711 sound of a sine; law is "alaw" or "mulaw"."""
    args = ["-f", "lavfi", "-i",
            "sine=frequency=%d:sample_rate=8000:duration=%s"
            % (frequency, seconds),
            "-ar", "8000", "-ac", "1", "-f", law]
    return _run_cached(args, "." + law, cache)


def _nal_units(data):
    """(start of the start code, start of the NAL header) of every NAL unit
    of an Annex B byte stream."""
    out = []
    i = 0
    n = len(data)
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0 or j + 3 >= n:
            break
        start = j - 1 if j > 0 and data[j - 1] == 0 else j
        out.append((start, j + 3))
        i = j + 3
    return out


def split_access_units(data):
    """Splits an Annex B stream into access units: a new unit begins at an
    access unit delimiter, SEI, SPS or PPS that follows a slice, or at a
    slice whose first_mb_in_slice is 0 (its first bit is 1)."""
    units = []
    cur_start = None
    seen_vcl = False
    key = False
    for start, hdr in _nal_units(data):
        t = data[hdr] & 0x1F
        vcl = t in (1, 5)
        begins = False
        if cur_start is None:
            begins = True
        elif t in (6, 7, 8, 9) and seen_vcl:
            begins = True
        elif vcl and seen_vcl and hdr + 1 < len(data) \
                and data[hdr + 1] & 0x80:
            begins = True
        if begins:
            if cur_start is not None:
                units.append((data[cur_start:start], key))
            cur_start, seen_vcl, key = start, False, False
        if vcl:
            seen_vcl = True
        if t == 5:
            key = True
    if cur_start is not None:
        units.append((data[cur_start:], key))
    return units


HEVC_VPS, HEVC_AUD, HEVC_SEI_PREFIX = 32, 35, 39


def split_hevc_access_units(data):
    """Splits an H.265 Annex B stream into access units: a new unit begins
    at a parameter set, delimiter or prefix SEI that follows a slice, or at
    a slice whose first_slice_segment_in_pic_flag (the first bit after the
    two-byte header) is 1. Key: the unit holds an IRAP picture (types
    16 to 23)."""
    units = []
    cur_start = None
    seen_vcl = False
    key = False
    for start, hdr in _nal_units(data):
        t = (data[hdr] >> 1) & 0x3F
        vcl = t < 32
        begins = cur_start is None
        if not begins and seen_vcl and (HEVC_VPS <= t <= HEVC_AUD or t == HEVC_SEI_PREFIX):
            begins = True
        elif vcl and seen_vcl and hdr + 2 < len(data) and data[hdr + 2] & 0x80:
            begins = True
        if begins:
            if cur_start is not None:
                units.append((data[cur_start:start], key))
            cur_start, seen_vcl, key = start, False, False
        if vcl:
            seen_vcl = True
        if 16 <= t <= 23:
            key = True
    if cur_start is not None:
        units.append((data[cur_start:], key))
    return units


def encode_video(settings, cache):
    """(path, settings, access units, FOURCC) of an H.264 clip, or of an
    H.265 one when the settings say "codec": "hevc"."""
    if (settings or {}).get("codec", "h264") == "hevc":
        path, s = encode_hevc(settings, cache)
        split, fourcc = split_hevc_access_units, b"HEVC"
    else:
        path, s = encode_h264(settings, cache)
        split, fourcc = split_access_units, b"H264"
    with open(path, "rb") as f:
        return path, s, split(f.read()), fourcc


def split_jpeg_pictures(data):
    """Splits concatenated JPEG pictures at their start-of-image markers
    (FF D8 FF cannot occur inside entropy-coded data, where FF is stuffed)."""
    starts = []
    i = data.find(b"\xff\xd8\xff")
    while i >= 0:
        starts.append(i)
        i = data.find(b"\xff\xd8\xff", i + 3)
    return [data[a:b] for a, b in zip(starts, starts[1:] + [len(data)])]


class Clip:
    def __init__(self, name, settings, cache):
        self.name = name
        self.path, self.settings, self.units, self.fourcc = encode_video(settings, cache)
        if not self.units or not self.units[0][1]:
            raise ClipError("clip %s does not start with a key frame" % name)
        self.width = self.settings["width"]
        self.height = self.settings["height"]
        self.rate = float(self.settings["rate"])

    def describe(self):
        return {"path": os.path.abspath(self.path), "frames": len(self.units),
                "key_frames": sum(1 for _, k in self.units if k),
                "width": self.width, "height": self.height,
                "rate": self.rate, "settings": self.settings}
