"""Frame streams for writers under test: the 'SHFL' frames of one channel's
clip (H.264, optionally with G.711 A-law sound at the same times), written
one after the other into a file, as a stream layer would hand them on."""

from . import clips as C
from . import layout as L

AUDIO_BYTES_PER_SECOND = 8000


def make_stream(*, channel, start, clip=None, audio=False, frames=None,
                audio_first=False, number_from=1, cache=None):
    """Frames (bytes) in hand-over order. Video frames are numbered from
    number_from; sound frames carry the number of the last video frame.
    audio_first puts the sound frame of a time before its video frame."""
    cache = C.cache_dir(cache)
    c = C.Clip("stream", clip or {}, cache)
    n = len(c.units) if frames is None else min(int(frames), len(c.units))
    period = int(round(L.TICKS_PER_SECOND / c.rate))
    per_frame = int(round(AUDIO_BYTES_PER_SECOND / c.rate))
    pcm = b""
    if audio:
        seconds = max(1, L.ceil_div(per_frame * n, AUDIO_BYTES_PER_SECOND))
        with open(C.encode_alaw(seconds, cache), "rb") as f:
            pcm = f.read().ljust(per_frame * n, b"\xd5")
    rate_flag = 1 if abs(c.rate - 30) < 0.5 else 0
    t0 = L.unix_to_filetime(start)
    out = []
    for i in range(n):
        au, key = c.units[i]
        t = t0 + i * period
        ext = L.video_ext(width=c.width, height=c.height, fourcc=c.fourcc, rate_flag=rate_flag,
                          audio_format=L.AUDIO_G711A if audio else 0) \
            if key else None
        video = L.pack_frame(channel=channel, time=t, kind=L.KIND_VIDEO,
                             key=key, payload=au, ext=ext,
                             number=number_from + i)
        pair = [video]
        if audio:
            sound = L.pack_frame(channel=channel, time=t, kind=L.KIND_AUDIO,
                                 key=True, ext=L.audio_ext(),
                                 payload=pcm[i * per_frame:(i + 1) * per_frame],
                                 number=number_from + i)
            pair = [sound, video] if audio_first else [video, sound]
        out.extend(pair)
    return out


def write_stream(path, frames):
    with open(path, "wb") as f:
        for fr in frames:
            f.write(fr)
