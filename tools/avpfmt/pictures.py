"""Picture files: the snapshot store of a recorder disk in 128 KiB blocks
from a base offset. Block 0 holds the 48-byte header; then the GUID table
(one 16-byte GUID per data block, the picture owning it, zero when free),
the index (172-byte entries, earliest first) and the data blocks, each a
picture's bytes from offset 0 with a 20-byte chunk trailer (bytes used,
picture GUID) at the block end."""

import hashlib
import os
import struct

from . import layout as L

MAGIC = 0x4C464B42
VERSION = 4
BLOCK = 0x20000
HEADER_SIZE = 48
TRAILER_SIZE = 20
GUID_ENTRY = 16
INDEX_ENTRY = 172
CHUNK = BLOCK - TRAILER_SIZE

HEADER_FMT = "<IBBBBBBhIBBHBBBBIIIIQ"
HEADER_FIELDS = ("magic", "version", "header_size", "trailer_size", "r7",
                 "state", "r9", "open_count", "block_size", "guid_entry_size",
                 "index_entry_size", "first_data_block", "guid_first", "r21",
                 "index_first", "index_blocks", "data_blocks", "entries",
                 "earliest", "latest", "length")
assert struct.calcsize(HEADER_FMT) == HEADER_SIZE
ENTRY_FMT = "<16s16sHBB128sQ"
assert struct.calcsize(ENTRY_FMT) == INDEX_ENTRY


def layout(data_blocks, index_blocks):
    guid_blocks = L.ceil_div(data_blocks * GUID_ENTRY, BLOCK)
    first_data = 1 + guid_blocks + index_blocks
    return guid_blocks, first_data, (first_data + data_blocks) * BLOCK


def make_file(path, *, data_blocks, index_blocks=1, base=0, state=0):
    """An empty picture file at base in path (created sparse, or patched
    into an existing image). Returns the file's length from its base."""
    guid_blocks, first_data, length = layout(data_blocks, index_blocks)
    h = struct.pack(HEADER_FMT, MAGIC, VERSION, HEADER_SIZE, TRAILER_SIZE, 0,
                    state, 0, 0, BLOCK, GUID_ENTRY, INDEX_ENTRY, first_data,
                    1, 0, 1 + guid_blocks, index_blocks, data_blocks, 0, 0, 0,
                    length)
    mode = "r+b" if os.path.exists(path) else "wb"
    with open(path, mode) as f:
        f.seek(base)
        f.write(h + bytes(BLOCK - HEADER_SIZE))
        # tables zero; the file reaches to its last data block
        if os.fstat(f.fileno()).st_size < base + length:
            f.truncate(base + length)
    return length


def _read(f, base, block, size=BLOCK):
    f.seek(base + block * BLOCK)
    return f.read(size)


def dump_file(path, *, base=0, length=None):
    out = {"path": os.path.abspath(path), "base": base, "errors": []}
    with open(path, "rb") as f:
        raw = _read(f, base, 0, HEADER_SIZE)
        if len(raw) < HEADER_SIZE:
            out["errors"].append("no header")
            return out
        h = dict(zip(HEADER_FIELDS, struct.unpack(HEADER_FMT, raw)))
        out["header"] = h
        size = os.fstat(f.fileno()).st_size - base
        length = h["length"] if length is None else length
        guid_blocks, first_data, _ = layout(h["data_blocks"],
                                            h["index_blocks"])
        valid = (h["magic"] == MAGIC and h["version"] == VERSION
                 and h["header_size"] == HEADER_SIZE
                 and h["trailer_size"] == TRAILER_SIZE
                 and h["block_size"] == BLOCK
                 and h["guid_entry_size"] == GUID_ENTRY
                 and h["index_entry_size"] == INDEX_ENTRY
                 and h["length"] == length
                 and h["index_first"] >= h["guid_first"] + guid_blocks
                 and h["first_data_block"] >= h["index_first"]
                 + h["index_blocks"]
                 and (h["first_data_block"] + h["data_blocks"]) * BLOCK
                 <= min(length, size)
                 and h["entries"] * INDEX_ENTRY <= h["index_blocks"] * BLOCK)
        out["valid"] = valid
        if not valid:
            out["errors"].append("header is not valid")
            return out
        f.seek(base + h["guid_first"] * BLOCK)
        table = f.read(h["data_blocks"] * GUID_ENTRY)
        owners = [table[i * 16:i * 16 + 16] for i in range(h["data_blocks"])]
        out["used_blocks"] = sum(1 for o in owners if o != L.ZERO_GUID)
        f.seek(base + h["index_first"] * BLOCK)
        raw = f.read(h["entries"] * INDEX_ENTRY)
        pictures = []
        for i in range(h["entries"]):
            pg, ch, chunks, kind, flag, name, t = struct.unpack_from(
                ENTRY_FMT, raw, i * INDEX_ENTRY)
            p = {"picture": L.guid_text(pg), "channel": L.guid_text(ch),
                 "chunks": chunks, "kind": kind, "flag": flag,
                 "name": name.split(b"\0", 1)[0].decode("utf-8", "replace"),
                 "time": t, "seconds": L.filetime_to_unix(t)}
            blocks = [b for b, o in enumerate(owners) if o == pg]
            p["blocks"] = blocks
            data = b""
            for b in blocks:
                blk = _read(f, base, first_data + b)
                used, tg = struct.unpack_from("<I16s", blk, CHUNK)
                if tg != pg or used > CHUNK:
                    out["errors"].append("picture %d: block %d has trailer "
                                         "%d bytes of %s" % (
                                             i, b, used, L.guid_text(tg)))
                    break
                data += blk[:used]
            p["length"] = len(data)
            p["sha256"] = hashlib.sha256(data).hexdigest()
            if len(blocks) != chunks:
                out["errors"].append("picture %d: %d blocks for %d chunks"
                                     % (i, len(blocks), chunks))
            pictures.append(p)
        out["pictures"] = pictures
    return out
