"""Byte layouts of the recorder storage format: frames, sections, record
databases, item areas and the disk's section identifier.

Every integer is little-endian; GUIDs are stored in memory order (Data1,
Data2, Data3 little-endian, then Data4), which is what uuid's bytes_le gives.
Packers take plain dicts so that the generator and the dumper share one
description of each record.
"""

import struct
import uuid

# ---------------------------------------------------------------- constants

SHFL_MAGIC = 0x4C464853          # b"SHFL"
BKFL_MAGIC = 0x4C464B42          # b"BKFL"
HEAD_SIZE = 44                   # _shfl_frame_head
MEDIA_INFO_SIZE = 24             # _shfl_media_info
EXT_SIZE = 12                    # _shfl_frame_ext
FRAME_MIN = HEAD_SIZE + MEDIA_INFO_SIZE

KIND_VIDEO = 0
KIND_AUDIO = 1
SPECIAL_FLAG = 0x80

AUDIO_G711A = 1
AUDIO_G711U = 6

REC_HEADER_SIZE = 56
TRAILER_SIZE = 36
OWNER_ENTRY_SIZE = 16
INDEX_ENTRY_SIZE = 28

STATE_EMPTY = 0
STATE_OPEN = 1
STATE_CLOSED = 2

INFO_HEADER_SIZE = 220
INFO_REGION_SIZE = 4096
SECTOR = 512
AREA_COUNT = 6
AREA_DESC_SIZE = 20
STAMP_SIZE = 20
STAMP_DATE = 20170523

SECTION_RECORD_SIZE = 32
ITEM_AREA_HEADER_SIZE = 36
ITEM_AREA_MAGIC = 2324
ITEM_AREA_VERSION = 3
BITMAP_REGION = 1 << 20

# area number -> (item size, slot size)
AREA_ITEMS = {1: (28, 32), 2: (24, 32), 3: (148, 256)}
DEFAULT_AREA_SIZE = 2 << 20

IDENT_HEADER_SIZE = 76
IDENT_VERSION = 2
IDENT_ENTRY_OFFSET = 4096
IDENT_ENTRY_SIZE = 40
IDENT_MAGIC_VALUE = 0x1000000

DEFAULT_BLOCK_SIZE = 512 * 1024
DEFAULT_KEYFRAME_DENSITY = 16 * 1024
DEFAULT_SECTION_LENGTH = 8 << 30
BACKUP_SECTION_LENGTH = 2 << 30
MAX_SECTION_BLOCKS = 65536

FILETIME_UNIX_EPOCH = 116444736000000000
TICKS_PER_SECOND = 10_000_000


def guid(text):
    """Text form "{XXXXXXXX-...}" (braces optional) -> 16 stored bytes."""
    return uuid.UUID(text.strip().strip("{}")).bytes_le


def guid_text(raw):
    return "{" + str(uuid.UUID(bytes_le=bytes(raw))).upper() + "}"


ZERO_GUID = bytes(16)
INFO_BLOCK_GUID = guid("{10042B15-D1BA-4232-9DC1-A66FD28A8DCC}")
BAD_BLOCK_GUID = guid("{396329DA-4368-48FE-840E-ABEDE013BBE9}")
BACKUP_DB_GUID = guid("{6BB5F3C5-BDA1-4DFB-A9F2-7B79D51269D7}")
SECTION_IDENTIFIER_GUID = guid("{E043B11C-21C5-4F5D-B541-AB4EF21730CA}")


def filetime_to_unix(ft):
    return (ft - FILETIME_UNIX_EPOCH) // TICKS_PER_SECOND


def unix_to_filetime(sec):
    return sec * TICKS_PER_SECOND + FILETIME_UNIX_EPOCH


def ceil_div(a, b):
    return -(-a // b)


def align_up(value, unit):
    return ceil_div(value, unit) * unit


# ------------------------------------------------------------------- frames

def pack_frame(*, channel, time, kind, key, payload, ext=None, special=False,
               frame_type=0, number=0, media_time=None):
    """One 'SHFL' frame: head, media information, extension, payload."""
    ext = ext or b""
    if len(ext) not in (0, EXT_SIZE):
        raise ValueError("extension must be 0 or 12 bytes")
    head = struct.pack("<IBBBB16sIQII", SHFL_MAGIC, 0, 0, frame_type,
                       1 if key else 0, channel,
                       MEDIA_INFO_SIZE + len(ext) + len(payload), time,
                       number, 0)
    info = struct.pack("<BBBBI8sQ", kind, len(ext),
                       SPECIAL_FLAG if special else 0, 0, len(payload),
                       bytes(8), time if media_time is None else media_time)
    return head + info + ext + payload


def video_ext(*, width, height, fourcc=b"H264", rate_flag=0, audio_format=0):
    return struct.pack("<BBH4sHH", 0, rate_flag, audio_format, fourcc,
                       width, height)


def audio_ext(*, channels=1, audio_format=AUDIO_G711A, bits=8, rate=8000):
    return struct.pack("<BBHHHI", 0, channels, audio_format, bits, 0, rate)


def parse_frame_head(buf):
    """Head and media information of a frame (at least 68 bytes)."""
    (magic, r4, r5, ftype, key, chan, after, time, number,
     r40) = struct.unpack_from("<IBBBB16sIQII", buf, 0)
    (kind, ext_len, special, r47, payload_len, _res,
     media_time) = struct.unpack_from("<BBBBI8sQ", buf, HEAD_SIZE)
    return {
        "magic_ok": magic == SHFL_MAGIC, "frame_type": ftype, "key": key,
        "channel": chan, "length_after_head": after, "time": time,
        "number": number, "kind": kind, "ext_len": ext_len,
        "special": special, "payload_len": payload_len,
        "media_time": media_time,
    }


def parse_ext(buf, kind):
    if kind == KIND_AUDIO:
        _r, ch, fmt, bits, _r2, rate = struct.unpack("<BBHHHI", buf)
        return {"channels": ch, "audio_format": fmt, "bits": bits,
                "rate": rate}
    _r, rate_flag, afmt, fourcc, w, h = struct.unpack("<BBH4sHH", buf)
    return {"rate_flag": rate_flag, "audio_format": afmt,
            "fourcc": fourcc.decode("latin-1"), "width": w, "height": h}


# ----------------------------------------------------------------- sections

REC_HEADER_FMT = "<IHBBHBBIBBBBBBBBHHIII16s"
REC_HEADER_FIELDS = (
    "magic", "version", "header_size", "state", "close_counter", "kind",
    "trailer_size", "block_size", "first_owner_block", "owner_entry_size",
    "index_entry_size", "first_data_block", "owner_first", "owner_blocks",
    "index_first", "index_blocks", "used_blocks", "bad_blocks",
    "index_entries", "first_time", "last_time", "section_guid")
assert struct.calcsize(REC_HEADER_FMT) == REC_HEADER_SIZE


def pack_rec_header(h):
    return struct.pack(REC_HEADER_FMT, *(h[f] for f in REC_HEADER_FIELDS))


def parse_rec_header(buf):
    return dict(zip(REC_HEADER_FIELDS,
                    struct.unpack_from(REC_HEADER_FMT, buf, 0)))


def rec_header_valid(h, block_size):
    return (h["magic"] == BKFL_MAGIC and h["version"] == 1
            and h["header_size"] == REC_HEADER_SIZE
            and h["trailer_size"] == TRAILER_SIZE
            and h["owner_entry_size"] == OWNER_ENTRY_SIZE
            and h["index_entry_size"] == INDEX_ENTRY_SIZE
            and h["first_owner_block"] == 1
            and h["block_size"] == block_size)


class Geometry:
    """Block layout of one section of length L with block size B and
    key-frame density D."""

    def __init__(self, length, block_size, density):
        if block_size < REC_HEADER_SIZE + TRAILER_SIZE:
            raise ValueError("block size %d too small" % block_size)
        self.length = length
        self.block_size = block_size
        self.blocks = length // block_size
        if self.blocks > MAX_SECTION_BLOCKS:
            raise ValueError("section of %d blocks exceeds %d"
                             % (self.blocks, MAX_SECTION_BLOCKS))
        self.owner_blocks = ceil_div(self.blocks * OWNER_ENTRY_SIZE,
                                     block_size)
        self.index_blocks = ceil_div(INDEX_ENTRY_SIZE * length // density,
                                     block_size)
        self.index_first = 1 + self.owner_blocks
        self.first_data = self.index_first + self.index_blocks
        # These counts live in single bytes of the section header; a layout
        # whose numbers do not fit would be read back as a different layout.
        for name in ("owner_blocks", "index_blocks", "index_first",
                     "first_data"):
            if getattr(self, name) > 255:
                raise ValueError("%s = %d does not fit the header's byte"
                                 % (name, getattr(self, name)))
        if self.first_data >= self.blocks:
            raise ValueError("section of %d blocks has no data block"
                             % self.blocks)
        self.data_blocks = self.blocks - self.first_data
        self.index_capacity = block_size * self.index_blocks \
            // INDEX_ENTRY_SIZE
        self.payload = block_size - TRAILER_SIZE

    def as_dict(self):
        return {k: getattr(self, k) for k in (
            "length", "block_size", "blocks", "owner_blocks",
            "index_blocks", "index_first", "first_data", "data_blocks",
            "index_capacity", "payload")}


def new_rec_header(geo, *, kind, section_guid, state=STATE_OPEN,
                   close_counter=0, bad_blocks=0):
    return {
        "magic": BKFL_MAGIC, "version": 1, "header_size": REC_HEADER_SIZE,
        "state": state, "close_counter": close_counter, "kind": kind,
        "trailer_size": TRAILER_SIZE, "block_size": geo.block_size,
        "first_owner_block": 1, "owner_entry_size": OWNER_ENTRY_SIZE,
        "index_entry_size": INDEX_ENTRY_SIZE,
        "first_data_block": geo.first_data, "owner_first": 1,
        "owner_blocks": geo.owner_blocks, "index_first": geo.index_first,
        "index_blocks": geo.index_blocks, "used_blocks": 0,
        "bad_blocks": bad_blocks, "index_entries": 0,
        "first_time": 0xFFFFFFFF, "last_time": 0,
        "section_guid": section_guid,
    }


INDEX_FMT = "<16sHBBII"
assert struct.calcsize(INDEX_FMT) == INDEX_ENTRY_SIZE


def pack_index_entry(e):
    return struct.pack(INDEX_FMT, e["channel"], e["block"], e["blocks"],
                       e["flag"], e["offset"], e["time"])


def parse_index_entry(buf, off=0):
    ch, blk, n, flag, offset, t = struct.unpack_from(INDEX_FMT, buf, off)
    return {"channel": ch, "block": blk, "blocks": n, "flag": flag,
            "offset": offset, "time": t}


TRAILER_FMT = "<16sI16s"
assert struct.calcsize(TRAILER_FMT) == TRAILER_SIZE


def pack_trailer(channel, used, section_guid):
    return struct.pack(TRAILER_FMT, channel, used, section_guid)


def parse_trailer(buf, off=0):
    ch, used, sg = struct.unpack_from(TRAILER_FMT, buf, off)
    return {"channel": ch, "used": used, "section_guid": sg}


# -------------------------------------------------------- record databases

INFO_FMT = "<I16sI16sIQIQ" + "QIQ" * AREA_COUNT + "QQQIII"
assert struct.calcsize(INFO_FMT) == INFO_HEADER_SIZE


def pack_info_header(h):
    vals = [INFO_HEADER_SIZE, INFO_BLOCK_GUID, 1, h["db_guid"], SECTOR,
            h["base"], INFO_REGION_SIZE, 0]
    for a in h["areas"]:
        vals += [a["offset"], a["size"], a["copy"]]
    vals += [h["first_section"], h["section_length"],
             h["last_section_length"], h["section_count"], 0, 0]
    return struct.pack(INFO_FMT, *vals)


def parse_info_header(buf):
    v = struct.unpack_from(INFO_FMT, buf, 0)
    areas = []
    for i in range(AREA_COUNT):
        o, s, c = v[8 + 3 * i: 11 + 3 * i]
        areas.append({"offset": o, "size": s, "copy": c})
    rest = v[8 + 3 * AREA_COUNT:]
    return {
        "header_size": v[0], "info_guid": v[1], "version": v[2],
        "db_guid": v[3], "sector_size": v[4], "base": v[5],
        "region_size": v[6], "reserved56": v[7], "areas": areas,
        "first_section": rest[0], "section_length": rest[1],
        "last_section_length": rest[2], "section_count": rest[3],
        "reserved212": rest[4], "reserved216": rest[5],
    }


def info_header_valid(h):
    return (h["header_size"] == INFO_HEADER_SIZE
            and h["info_guid"] == INFO_BLOCK_GUID and h["version"] == 1
            and h["sector_size"] == SECTOR)


def pack_stamp(created):
    return struct.pack("<IIIII", 1, 1, 0, STAMP_DATE, created)


SECTION_RECORD_FMT = "<IIIIBBH12s"
assert struct.calcsize(SECTION_RECORD_FMT) == SECTION_RECORD_SIZE


def pack_section_record(r):
    return struct.pack(SECTION_RECORD_FMT, r["index"], r["first_time"],
                       r["last_time"], r["kind"], r["state"], r["bad_flag"],
                       r["close_counter"], bytes(12))


def parse_section_record(buf, off=0):
    (idx, ft, lt, kind, state, bad, cc,
     _z) = struct.unpack_from(SECTION_RECORD_FMT, buf, off)
    return {"index": idx, "first_time": ft, "last_time": lt, "kind": kind,
            "state": state, "bad_flag": bad, "close_counter": cc}


ITEM_AREA_FMT = "<IIIIIIIII"
ITEM_AREA_FIELDS = ("region_size", "header_size", "magic", "version",
                    "slot0_offset", "item_size", "slot_size", "bitmap_bytes",
                    "bitmap_words")
assert struct.calcsize(ITEM_AREA_FMT) == ITEM_AREA_HEADER_SIZE


def new_item_area_header(area_size, item_size, slot_size):
    region = align_up(ITEM_AREA_HEADER_SIZE, SECTOR)
    words = (area_size - region - BITMAP_REGION) // slot_size // 64
    return {"region_size": region, "header_size": ITEM_AREA_HEADER_SIZE,
            "magic": ITEM_AREA_MAGIC, "version": ITEM_AREA_VERSION,
            "slot0_offset": region + BITMAP_REGION, "item_size": item_size,
            "slot_size": slot_size,
            "bitmap_bytes": align_up(words * 8, SECTOR),
            "bitmap_words": words}


def pack_item_area_header(h):
    return struct.pack(ITEM_AREA_FMT, *(h[f] for f in ITEM_AREA_FIELDS))


def parse_item_area_header(buf):
    return dict(zip(ITEM_AREA_FIELDS,
                    struct.unpack_from(ITEM_AREA_FMT, buf, 0)))


def pack_record_log(item):
    return struct.pack("<16sII", item["channel"], item["start"], item["end"])


def parse_record_log(buf):
    ch, s, e = struct.unpack_from("<16sII", buf, 0)
    return {"channel": ch, "start": s, "end": e}


def pack_detail_log(item):
    return struct.pack("<16sIII", item["channel"], item["type"],
                       item["start"], item["end"])


def parse_detail_log(buf):
    ch, t, s, e = struct.unpack_from("<16sIII", buf, 0)
    return {"channel": ch, "type": t, "start": s, "end": e}


def pack_tag(item):
    name = item["name"].encode("utf-8")[:127]
    return struct.pack("<16sI128s", item["channel"], item["time"], name)


def parse_tag(buf):
    ch, t, name = struct.unpack_from("<16sI128s", buf, 0)
    return {"channel": ch, "time": t,
            "name": name.split(b"\0", 1)[0].decode("utf-8", "replace")}


AREA_PACK = {1: pack_detail_log, 2: pack_record_log, 3: pack_tag}
AREA_PARSE = {1: parse_detail_log, 2: parse_record_log, 3: parse_tag}

# ------------------------------------------------------ section identifier

IDENT_FMT = "<16sHH24sIIII16s"
assert struct.calcsize(IDENT_FMT) == IDENT_HEADER_SIZE
IDENT_ENTRY_FMT = "<24sQQ"
assert struct.calcsize(IDENT_ENTRY_FMT) == IDENT_ENTRY_SIZE


def pack_identifier(count):
    return struct.pack(IDENT_FMT, SECTION_IDENTIFIER_GUID, IDENT_VERSION,
                       IDENT_HEADER_SIZE, bytes(24), count,
                       IDENT_ENTRY_OFFSET, IDENT_ENTRY_SIZE,
                       IDENT_MAGIC_VALUE, bytes(16))


def parse_identifier(buf):
    (magic, ver, hsize, _nr, count, eoff, esize, val,
     _nr2) = struct.unpack_from(IDENT_FMT, buf, 0)
    return {"magic_ok": magic == SECTION_IDENTIFIER_GUID, "version": ver,
            "header_size": hsize, "count": count, "entry_offset": eoff,
            "entry_size": esize, "value": val}


def identifier_valid(h):
    # Checked in the order a reader checks them.
    return (h["magic_ok"] and h["version"] == IDENT_VERSION
            and h["header_size"] == IDENT_HEADER_SIZE
            and h["entry_size"] == IDENT_ENTRY_SIZE
            and h["value"] == IDENT_MAGIC_VALUE
            and h["entry_offset"] == IDENT_ENTRY_OFFSET)


def pack_identifier_entry(info_offset, second):
    return struct.pack(IDENT_ENTRY_FMT, bytes(24), info_offset, second)


def parse_identifier_entry(buf, off=0):
    _nr, info, second = struct.unpack_from(IDENT_ENTRY_FMT, buf, off)
    return {"info_offset": info, "second_value": second}
