"""Numbered colour clips: every channel in a solid colour of its own, with
the frame's number coded at the top as a row of black and white blocks, so
that one look at a pane (or a snapshot, or an exported frame) tells which
channel and which frame it shows.

The code (README, "Numbered colour clips"): the top height // 18 rows of the
picture hold BITS blocks side by side, block i spanning the columns
i * width // BITS up to (i + 1) * width // BITS; block 0 (the leftmost)
carries the number's most significant bit; white is 1, black is 0. Below
the row the picture is the colour. The number of a clip's frame n is
first_number + n; by default first_number counts the frames since 00:00:00
UTC of the day the recording starts, so the number also tells the time of
day: number / rate seconds after midnight."""

from .scenario import ScenarioError

SOURCE = "numbered"
BITS = 22
ROW_DIVISOR = 18
LARGEST = (1 << BITS) - 1

# Default colours by channel index: far enough apart that each stays
# recognisable after compression and scaling, and with a brightness (BT.601
# luma) well between the blocks' black and white.
PALETTE = [
    "#C82828", "#28A028", "#2850C8", "#C8A01E", "#9632AA", "#1EA0A0",
    "#DC641E", "#6E6E6E", "#78AA28", "#C83C82", "#3C8CDC", "#A06432",
    "#5A3CB4", "#32A064", "#A0A0DC", "#8C2846",
]
LUMA_RANGE = (64, 190)


def is_numbered(settings):
    return (settings or {}).get("source") == SOURCE


def parse_colour(text):
    """(r, g, b) of "#RRGGBB"."""
    t = str(text).strip().lstrip("#")
    if len(t) != 6:
        raise ScenarioError("bad colour %r (want #RRGGBB)" % text)
    try:
        rgb = tuple(int(t[i:i + 2], 16) for i in (0, 2, 4))
    except ValueError:
        raise ScenarioError("bad colour %r (want #RRGGBB)" % text) from None
    luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]
    if not LUMA_RANGE[0] <= luma <= LUMA_RANGE[1]:
        raise ScenarioError("colour %r is too close to the blocks' black or "
                            "white (luma %.0f outside %d..%d)"
                            % (text, luma, *LUMA_RANGE))
    return rgb


def channel_colour(index, channel):
    """A channel's colour: its own "colour" key, else the palette's."""
    colour = channel.get("colour") or PALETTE[index % len(PALETTE)]
    parse_colour(colour)
    return colour.upper()


def day_number(start, rate):
    """The number of a frame at start (seconds since 1970): frames since
    00:00:00 UTC of its day."""
    return int(round((int(start) % 86400) * float(rate)))


def resolve(name, settings, colour, start):
    """The settings of one instance of a numbered clip, with the colour and
    the first number filled in from the channel and the recording where
    the scenario leaves them out, and the name the instance goes by."""
    s = dict(settings)
    derived = []
    if "colour" not in s:
        s["colour"] = colour
        derived.append(colour.lstrip("#"))
    if "first_number" not in s:
        s["first_number"] = day_number(start, s.get("rate", 25))
        derived.append(str(s["first_number"]))
    return s, "@".join([name] + derived)


def block_columns(width):
    """(left, right) columns of every block, right exclusive."""
    return [(i * width // BITS, (i + 1) * width // BITS) for i in range(BITS)]


def row_height(height):
    return height // ROW_DIVISOR


def lavfi_args(s):
    """ffmpeg input and filter arguments of a numbered clip whose settings
    are complete (clips.clip_settings, then resolve)."""
    r, g, b = parse_colour(s.get("colour", PALETTE[0]))
    first = int(s.get("first_number", 0))
    frames = int(round(float(s["seconds"]) * float(s["rate"])))
    if first < 0 or first + frames - 1 > LARGEST:
        raise ScenarioError("frame numbers %d..%d do not fit in %d bits"
                            % (first, first + frames - 1, BITS))
    w, h = s["width"], s["height"]
    if w < BITS or row_height(h) < 1:
        raise ScenarioError("%dx%d is too small for the number row" % (w, h))
    rh = row_height(h)
    # Noise (to give the frames a camera's size) goes under the row only:
    # the row black, then each set bit's block white; n counts the frames
    # of the clip from 0.
    chain = []
    if s.get("noise"):
        chain.append("noise=alls=%d:allf=t" % int(s["noise"]))
    chain.append("drawbox=x=0:y=0:w=%d:h=%d:color=black:t=fill" % (w, rh))
    for i, (left, right) in enumerate(block_columns(w)):
        bit = 1 << (BITS - 1 - i)
        chain.append("drawbox=x=%d:y=0:w=%d:h=%d:color=white:t=fill:"
                     "enable='gt(bitand(n+%d\\,%d)\\,0)'"
                     % (left, right - left, rh, first, bit))
    src = "color=c=0x%02X%02X%02X:size=%dx%d:rate=%s:duration=%s" % (
        r, g, b, w, h, s["rate"], s["seconds"])
    return ["-f", "lavfi", "-i", src, "-vf", ",".join(chain)]
