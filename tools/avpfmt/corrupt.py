"""Deliberate damage for the corrupt variants of a fixture: single fields
of the on-disk records overwritten after the fixture is built."""

import struct

from . import layout as L


class CorruptError(Exception):
    pass


# field -> (offset, struct code) of each record
INFO_FIELDS = {
    "header_size": (0, "I"), "version": (20, "I"), "sector_size": (40, "I"),
    "base": (44, "Q"), "region_size": (52, "I"),
    "first_section": (184, "Q"), "section_length": (192, "Q"),
    "last_section_length": (200, "Q"), "section_count": (208, "I"),
}
AREA_DESC_FIELDS = {"offset": (0, "Q"), "size": (8, "I"), "copy": (12, "Q")}
ITEM_AREA_FIELDS = {f: (4 * i, "I") for i, f in
                    enumerate(L.ITEM_AREA_FIELDS)}
SECTION_RECORD_FIELDS = {
    "index": (0, "I"), "first_time": (4, "I"), "last_time": (8, "I"),
    "kind": (12, "I"), "state": (16, "B"), "bad_flag": (17, "B"),
    "close_counter": (18, "H"),
}
REC_HEADER_FIELDS = {
    "magic": (0, "I"), "version": (4, "H"), "header_size": (6, "B"),
    "state": (7, "B"), "close_counter": (8, "H"), "kind": (10, "B"),
    "trailer_size": (11, "B"), "block_size": (12, "I"),
    "first_owner_block": (16, "B"), "owner_entry_size": (17, "B"),
    "index_entry_size": (18, "B"), "first_data_block": (19, "B"),
    "owner_first": (20, "B"), "owner_blocks": (21, "B"),
    "index_first": (22, "B"), "index_blocks": (23, "B"),
    "used_blocks": (24, "H"), "bad_blocks": (26, "H"),
    "index_entries": (28, "I"), "first_time": (32, "I"),
    "last_time": (36, "I"),
}
INDEX_FIELDS = {"block": (16, "H"), "blocks": (18, "B"), "flag": (19, "B"),
                "offset": (20, "I"), "time": (24, "I")}
TRAILER_FIELDS = {"used": (16, "I")}
IDENT_FIELDS = {"version": (16, "H"), "header_size": (18, "H"),
                "count": (44, "I"), "entry_offset": (48, "I"),
                "entry_size": (52, "I"), "value": (56, "I")}
IDENT_ENTRY_FIELDS = {"info_offset": (24, "Q"), "second_value": (32, "Q")}
FRAME_FIELDS = {"magic": (0, "I"), "length_after_head": (24, "I"),
                "time": (28, "Q"), "key": (7, "B"), "kind": (44, "B"),
                "ext_len": (45, "B"), "payload_len": (48, "I")}


def _field(table, name):
    if name not in table:
        raise CorruptError("unknown field %r (known: %s)"
                           % (name, ", ".join(sorted(table))))
    return table[name]


def _put(path, offset, code, value):
    data = struct.pack("<" + code, value & ((1 << (8 * struct.calcsize(
        code))) - 1))
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def apply(ops, loc):
    """Applies each operation; loc is the Locator of the built fixture."""
    for op in ops:
        kind = op.get("op")
        value = op.get("value", 0)
        if kind == "info_field":
            path, base = loc.database(op)
            off, code = _field(INFO_FIELDS, op["field"])
            _put(path, base + off, code, value)
        elif kind == "area_desc":
            path, base = loc.database(op)
            off, code = _field(AREA_DESC_FIELDS, op["field"])
            _put(path, base + 64 + 20 * int(op["area"]) + off, code, value)
        elif kind == "item_area":
            path, base = loc.database(op)
            area = int(op["area"])
            start = base + loc.area_offset(op, area)
            off, code = _field(ITEM_AREA_FIELDS, op["field"])
            _put(path, start + off, code, value)
        elif kind == "section_record":
            path, base = loc.database(op)
            off, code = _field(SECTION_RECORD_FIELDS, op["field"])
            _put(path, base + loc.area_offset(op, 0) +
                 32 * int(op["section"]) + off, code, value)
        elif kind == "section_header":
            path, sbase, _sec = loc.section(op)
            off, code = _field(REC_HEADER_FIELDS, op["field"])
            _put(path, sbase + off, code, value)
        elif kind == "index_entry":
            path, sbase, sec = loc.section(op)
            off, code = _field(INDEX_FIELDS, op["field"])
            pos = sbase + sec.geo.index_first * sec.geo.block_size + \
                L.INDEX_ENTRY_SIZE * int(op.get("entry", 0))
            _put(path, pos + off, code, value)
        elif kind == "trailer":
            path, sbase, sec = loc.section(op)
            off, code = _field(TRAILER_FIELDS, op["field"])
            B = sec.geo.block_size
            pos = sbase + (sec.geo.first_data + int(op.get("block", 0)) + 1) \
                * B - L.TRAILER_SIZE
            _put(path, pos + off, code, value)
        elif kind == "identifier":
            path, probe = loc.identifier()
            off, code = _field(IDENT_FIELDS, op["field"])
            _put(path, probe + off, code, value)
        elif kind == "identifier_entry":
            path, probe = loc.identifier()
            off, code = _field(IDENT_ENTRY_FIELDS, op["field"])
            _put(path, probe + L.IDENT_ENTRY_OFFSET +
                 L.IDENT_ENTRY_SIZE * int(op.get("entry", 0)) + off, code,
                 value)
        elif kind == "frame_field":
            path, pos = loc.frame(op)
            off, code = _field(FRAME_FIELDS, op["field"])
            _put(path, pos + off, code, value)
        elif kind == "raw":
            path = loc.file(op)
            with open(path, "r+b") as f:
                f.seek(int(op["offset"]))
                f.write(bytes.fromhex(op["hex"]))
        elif kind == "truncate":
            path = loc.file(op)
            with open(path, "r+b") as f:
                f.truncate(int(op["length"]))
        else:
            raise CorruptError("unknown corruption %r" % kind)
