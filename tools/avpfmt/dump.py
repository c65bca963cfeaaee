"""Dumping a disk image or backup folder as JSON. Damaged input gives
entries in "errors" lists, never an exception: every count, offset and
length read from the input is checked before it is used."""

import hashlib
import os
import struct
import xml.etree.ElementTree as ET

from . import layout as L

MAX_READ = 64 << 20
MAX_SECTIONS = 65536
MAX_ENTRIES = 4096
MAX_FRAME = 64 << 20
MAX_MESSAGES = 20
MAX_LISTED = 4096


class Reader:
    def __init__(self, path):
        self.path = path
        self.f = open(path, "rb")
        self.f.seek(0, 2)
        self.size = self.f.tell()

    def read(self, off, n):
        """n bytes at off, or None when they are not all in the file."""
        if off < 0 or n < 0 or n > MAX_READ or off + n > self.size:
            return None
        self.f.seek(off)
        data = self.f.read(n)
        return data if len(data) == n else None

    def close(self):
        self.f.close()


def _hex_guid(raw):
    return L.guid_text(raw)


def _guids(d, *keys):
    for k in keys:
        if k in d and isinstance(d[k], (bytes, bytearray)):
            d[k] = _hex_guid(d[k])
    return d


# ------------------------------------------------------------- identifier

def dump_identifier(rd, doc):
    errors = doc["errors"]
    off = 1 << 31
    probes = []
    while off:
        raw = rd.read(off, L.SECTOR)
        if raw is not None:
            h = L.parse_identifier(raw)
            if h["magic_ok"]:
                ok = L.identifier_valid(h)
                probes.append({"offset": off, "valid": ok})
                if ok:
                    if h["count"] == 0:
                        errors.append("section identifier at %d lists no "
                                      "partition" % off)
                    nbytes = L.align_up(h["count"] * L.IDENT_ENTRY_SIZE,
                                        L.SECTOR)
                    table = rd.read(off + L.IDENT_ENTRY_OFFSET, nbytes)
                    if table is None:
                        errors.append("entry table of the identifier at %d "
                                      "(%d entries) lies outside the image"
                                      % (off, h["count"]))
                    else:
                        n = min(h["count"], MAX_ENTRIES)
                        entries = [L.parse_identifier_entry(table, i * 40)
                                   for i in range(n)]
                        doc["identifier"] = dict(h, offset=off,
                                                 entries=entries)
                        doc["probes"] = probes
                        return entries
        off >>= 1
    doc["probes"] = probes
    errors.append("no valid section identifier at any probe offset")
    return []


# --------------------------------------------------------------- database

def dump_database(rd, base, errors, *, backup=False):
    out = {"base": base}
    raw = rd.read(base, L.INFO_REGION_SIZE)
    if raw is None:
        errors.append("info block at %d lies outside the file" % base)
        return out, None
    h = L.parse_info_header(raw)
    valid = L.info_header_valid(h)
    info = _guids(dict(h), "info_guid", "db_guid")
    info["info_guid_ok"] = h["info_guid"] == L.INFO_BLOCK_GUID
    info["valid"] = valid
    info["backup_db"] = h["db_guid"] == L.BACKUP_DB_GUID
    stamp = struct.unpack_from("<IIIII", raw, L.INFO_HEADER_SIZE)
    info["stamp"] = list(stamp)
    out["info"] = info
    if not valid:
        errors.append("info header at %d is not valid" % base)
        return out, None
    if h["base"] != base and not backup:
        errors.append("info header at %d says its base is %d"
                      % (base, h["base"]))
    for i, a in enumerate(h["areas"]):
        if a["offset"] + a["size"] > rd.size - base or \
                (a["copy"] and a["copy"] + a["size"] > rd.size - base):
            errors.append("area %d (%d+%d) lies outside the file"
                          % (i, a["offset"], a["size"]))
    out["sections_table"] = dump_section_table(rd, base, h, errors)
    out["items"] = {}
    for n, name in ((1, "detail_logs"), (2, "record_logs"), (3, "tags")):
        out["items"][name] = dump_item_area(rd, base, h["areas"][n], n,
                                            errors)
    return out, h


def dump_section_table(rd, base, h, errors):
    count = h["section_count"]
    a0 = h["areas"][0]
    fits = a0["size"] // L.SECTION_RECORD_SIZE
    n = count
    if count > fits:
        errors.append("section count %d exceeds the %d records area 0 holds"
                      % (count, fits))
        n = fits
    n = min(n, MAX_SECTIONS)
    out = {"count": count, "records": []}
    if n > MAX_LISTED:
        errors.append("only the first %d of %d section records are listed"
                      % (MAX_LISTED, n))
        n = MAX_LISTED
    if n == 0:
        return out
    raw = rd.read(base + a0["offset"], n * L.SECTION_RECORD_SIZE)
    if raw is None and a0["copy"]:
        errors.append("section table unreadable, using its second copy")
        raw = rd.read(base + a0["copy"], n * L.SECTION_RECORD_SIZE)
    if raw is None:
        errors.append("section table lies outside the file")
        return out
    wrong = 0
    for i in range(n):
        rec = L.parse_section_record(raw, i * L.SECTION_RECORD_SIZE)
        if rec["index"] != i:
            wrong += 1
            if wrong <= MAX_MESSAGES:
                errors.append("section record %d carries index %d"
                              % (i, rec["index"]))
        out["records"].append(rec)
    if wrong > MAX_MESSAGES:
        errors.append("%d more section records carry another index"
                      % (wrong - MAX_MESSAGES))
    if a0["copy"]:
        copy = rd.read(base + a0["copy"], n * L.SECTION_RECORD_SIZE)
        out["copy_matches"] = copy == raw
    return out


def dump_item_area(rd, base, desc, number, errors):
    item_size, slot_size = L.AREA_ITEMS[number]
    start = base + desc["offset"]
    out = {"offset": desc["offset"], "size": desc["size"]}
    raw = rd.read(start, L.SECTOR)
    if raw is None:
        errors.append("item area %d lies outside the file" % number)
        return out
    h = L.parse_item_area_header(raw)
    out["header"] = h
    valid = (h["header_size"] == L.ITEM_AREA_HEADER_SIZE
             and h["magic"] == L.ITEM_AREA_MAGIC
             and h["version"] == L.ITEM_AREA_VERSION
             and h["item_size"] == item_size and h["slot_size"] == slot_size)
    out["valid"] = valid
    if not valid:
        out["unformatted"] = not raw.strip(b"\0")
        if raw.strip(b"\0"):
            errors.append("item area %d header is not valid" % number)
        return out
    words = h["bitmap_words"]
    problems = []
    if h["region_size"] % L.SECTOR or h["region_size"] < L.ITEM_AREA_HEADER_SIZE:
        problems.append("header region size %d" % h["region_size"])
    if words * 8 > L.BITMAP_REGION or h["bitmap_bytes"] > L.BITMAP_REGION:
        problems.append("bitmap of %d words / %d bytes exceeds 1 MiB"
                        % (words, h["bitmap_bytes"]))
    if h["slot0_offset"] < h["region_size"] + min(h["bitmap_bytes"],
                                                  L.BITMAP_REGION):
        problems.append("slot 0 offset %d overlaps the bitmap"
                        % h["slot0_offset"])
    if h["slot0_offset"] + words * 64 * slot_size > desc["size"]:
        problems.append("slots (offset %d, %d slots) run past the area's "
                        "%d bytes" % (h["slot0_offset"], words * 64,
                                      desc["size"]))
    if problems:
        errors.extend("item area %d: %s" % (number, p) for p in problems)
        out["problems"] = problems
        return out
    bitmap = rd.read(start + h["region_size"], words * 8)
    if bitmap is None:
        errors.append("item area %d bitmap lies outside the file" % number)
        return out
    items = []
    used = []
    for w in range(words):
        word = int.from_bytes(bitmap[w * 8:w * 8 + 8], "little")
        b = 0
        while word:
            if word & 1:
                used.append(w * 64 + b)
            word >>= 1
            b += 1
    for s in used:
        slot = rd.read(start + h["slot0_offset"] + s * slot_size, item_size)
        if slot is None:
            errors.append("item area %d slot %d lies outside the file"
                          % (number, s))
            continue
        item = L.AREA_PARSE[number](slot)
        item["slot"] = s
        items.append(_guids(item, "channel"))
    out["used_slots"] = len(used)
    out["items"] = items
    return out


# ---------------------------------------------------------------- sections

def plausible_block_size(bs):
    return 4096 <= bs <= (64 << 20) and bs % 512 == 0


def dump_section(rd, sbase, length, block_size, errors, *, frames=True,
                 max_frames=1_000_000, carry=None,
                 file_layout=L.BACKUP_SECTION_LENGTH):
    """One section at sbase; length is the section's length (None for a
    section file, whose data ends with the file and whose tables are laid
    out for file_layout bytes). carry: section kind ->
    {channel: FrameStream} of frames cut at the end of an earlier section,
    taken over here and filled with this section's unfinished frames."""
    out = {"base": sbase}
    raw = rd.read(sbase, L.REC_HEADER_SIZE)
    if raw is None:
        out["header"] = None
        errors.append("section header at %d lies outside the file" % sbase)
        return out
    h = L.parse_rec_header(raw)
    out["header"] = _guids(dict(h), "section_guid")
    valid = L.rec_header_valid(h, block_size)
    out["valid"] = valid
    if h["magic"] != L.BKFL_MAGIC:
        out["empty"] = not raw.strip(b"\0")
        return out
    B = h["block_size"]
    if not valid:
        why = ""
        if B != block_size:
            why = " (block size %d, expected %d)" % (B, block_size)
        errors.append("section header at %d is not valid%s" % (sbase, why))
        if not plausible_block_size(B) or h["header_size"] != 56:
            return out
    sec_errors = []
    out["errors"] = sec_errors
    if h["index_first"] != 1 + h["owner_blocks"] or \
            h["first_data_block"] != h["index_first"] + h["index_blocks"] or \
            h["owner_first"] != 1:
        sec_errors.append("table blocks do not follow each other: owner %d+%d"
                          ", index %d+%d, data from %d"
                          % (h["owner_first"], h["owner_blocks"],
                             h["index_first"], h["index_blocks"],
                             h["first_data_block"]))
    if length is None:
        blocks = min(file_layout // B, L.MAX_SECTION_BLOCKS)
        present = (rd.size - sbase) // B
    else:
        blocks = min(length // B, L.MAX_SECTION_BLOCKS)
        present = blocks
    data_blocks = max(0, blocks - h["first_data_block"])
    capacity = B * h["index_blocks"] // L.INDEX_ENTRY_SIZE
    out["data_blocks"] = data_blocks
    out["index_capacity"] = capacity
    used = h["used_blocks"]
    if used > data_blocks:
        sec_errors.append("used blocks %d exceed the %d data blocks"
                          % (used, data_blocks))
        used = data_blocks
    nidx = h["index_entries"]
    capped = False
    if nidx > capacity:
        sec_errors.append("index entries %d exceed the index's %d"
                          % (nidx, capacity))
        nidx = capacity
        capped = True
    owners = []
    if used:
        raw = rd.read(sbase + h["owner_first"] * B, used * 16)
        if raw is None:
            sec_errors.append("owner table lies outside the file")
        else:
            owners = [raw[i * 16:i * 16 + 16] for i in range(used)]
    out["owners"] = [_hex_guid(o) for o in owners]
    index = []
    if nidx:
        raw = rd.read(sbase + h["index_first"] * B,
                      nidx * L.INDEX_ENTRY_SIZE)
        if raw is None:
            sec_errors.append("key-frame index lies outside the file")
        else:
            for i in range(nidx):
                piece = raw[i * L.INDEX_ENTRY_SIZE:
                            (i + 1) * L.INDEX_ENTRY_SIZE]
                if capped and not piece.strip(b"\0"):
                    # past the entries really written
                    break
                e = L.parse_index_entry(piece)
                if e["block"] >= max(used, 1) or \
                        e["offset"] >= B - L.TRAILER_SIZE:
                    sec_errors.append("index entry %d points at block %d "
                                      "offset %d" % (i, e["block"],
                                                     e["offset"]))
                index.append(_guids(e, "channel"))
    out["keyframe_index"] = index
    # Data blocks: the used ones, or for a section still open everything
    # up to the first block of another layout.
    scan_open = h["state"] == L.STATE_OPEN
    limit = min(data_blocks, present - h["first_data_block"]) if scan_open \
        else used
    bad_marks = set()
    if scan_open and h["bad_blocks"]:
        # the tables of an open section still hold the bad-block marks of
        # the earlier layout, which a scan steps over
        raw = rd.read(sbase + h["owner_first"] * B, data_blocks * 16)
        if raw is not None:
            bad_marks = {i for i in range(data_blocks)
                         if raw[i * 16:i * 16 + 16] == L.BAD_BLOCK_GUID}
    blocks_out = []
    streams = {}
    pending = carry.setdefault(h["kind"], {}) if carry is not None else {}
    # only a closed section whose data blocks are all used can have had a
    # frame cut at its end by the recorder
    full = h["state"] == L.STATE_CLOSED and used == data_blocks
    for n in range(max(0, limit)):
        if n in bad_marks:
            blocks_out.append({"block": n, "bad": True})
            continue
        raw = rd.read(sbase + (h["first_data_block"] + n) * B, B)
        if raw is None:
            sec_errors.append("data block %d lies outside the file" % n)
            break
        tr = L.parse_trailer(raw, B - L.TRAILER_SIZE)
        binfo = {"block": n, "channel": _hex_guid(tr["channel"]),
                 "used": tr["used"],
                 "this_layout": tr["section_guid"] == h["section_guid"]}
        if n < len(owners):
            binfo["owner"] = _hex_guid(owners[n])
            if owners[n] == L.BAD_BLOCK_GUID:
                binfo["bad"] = True
        blocks_out.append(binfo)
        if not binfo["this_layout"]:
            if scan_open:
                break
            continue
        if n < len(owners) and owners[n] != tr["channel"]:
            sec_errors.append("block %d is owned by %s but its trailer "
                              "names %s" % (n, _hex_guid(owners[n]),
                                            binfo["channel"]))
        if tr["used"] > B - L.TRAILER_SIZE:
            sec_errors.append("block %d claims %d payload bytes"
                              % (n, tr["used"]))
            continue
        if frames:
            st = streams.get(tr["channel"])
            if st is None:
                st, _origin = pending.pop(tr["channel"], (None, None))
                if st is not None:
                    st.next_section()
                else:
                    st = FrameStream(tr["channel"], B - L.TRAILER_SIZE,
                                     max_frames)
                streams[tr["channel"]] = st
            st.feed(n, raw[:tr["used"]])
    out["blocks"] = blocks_out
    if frames:
        out["frames"] = {}
        for ch, st in streams.items():
            out["frames"][_hex_guid(ch)] = st.frames
            if st.buf and carry is not None and full:
                pending[ch] = (st, out)
            else:
                st.finish()
            sec_errors.extend(st.errors)
            st.errors = []
    if not sec_errors:
        del out["errors"]
    return out


class FrameStream:
    """Frames of one channel across its blocks, in block order. A frame cut
    at the end of a section goes on in the next section of the same kind
    (a recorder's write block that found no room); it is listed with the
    section in which its head lies."""

    def __init__(self, channel, payload, max_frames):
        self.channel = channel
        self.payload = payload
        self.max_frames = max_frames
        self.buf = bytearray()
        self.marks = []                  # (buffer position, block, sink)
        self.frames = []                 # frames whose heads lie in the
        self.errors = []                 # section being fed

    def next_section(self):
        """The stream goes on in another section: new frame list."""
        self.frames = []

    def feed(self, block, data):
        self.marks.append((len(self.buf), block, self.frames))
        self.buf += data
        self._parse(final=False)

    def _mark(self, pos):
        at = 0
        for i, m in enumerate(self.marks):
            if m[0] <= pos:
                at = i
            else:
                break
        return at

    def _where(self, pos):
        if not self.marks:
            return None, pos
        p, blk, _sink = self.marks[self._mark(pos)]
        return blk, pos - p

    def _drop(self, n):
        del self.buf[:n]
        self.marks = [(p - n, b, s) for p, b, s in self.marks]
        while len(self.marks) > 1 and self.marks[1][0] <= 0:
            self.marks.pop(0)

    def _parse(self, final):
        pos = 0
        buf = self.buf
        while len(self.frames) < self.max_frames:
            if len(buf) - pos < L.FRAME_MIN:
                break
            if buf[pos:pos + 4] != b"SHFL":
                nxt = buf.find(b"SHFL", pos + 1)
                blk, off = self._where(pos)
                self.errors.append("channel %s: no frame head at block %s "
                                   "offset %s; skipped %s bytes"
                                   % (_hex_guid(self.channel), blk, off,
                                      (nxt - pos) if nxt >= 0 else
                                      len(buf) - pos))
                if nxt < 0:
                    pos = max(pos, len(buf) - 3)
                    break
                pos = nxt
                continue
            f = L.parse_frame_head(bytes(buf[pos:pos + L.FRAME_MIN]))
            total = L.HEAD_SIZE + f["length_after_head"]
            if total < L.FRAME_MIN or total > MAX_FRAME:
                blk, off = self._where(pos)
                self.errors.append("frame at block %s offset %s claims %d "
                                   "bytes" % (blk, off, total))
                pos += 4
                continue
            if len(buf) - pos < total:
                break
            raw = bytes(buf[pos:pos + total])
            self.marks[self._mark(pos)][2].append(
                self._describe(f, raw, pos))
            pos += total
        self._drop(pos)

    def _describe(self, f, raw, pos):
        blk, off = self._where(pos)
        touched = self._mark(pos + len(raw) - 1) - self._mark(pos) + 1
        errs = []
        ext_len = f["ext_len"]
        if ext_len not in (0, L.EXT_SIZE):
            errs.append("extension length %d" % ext_len)
        if (ext_len == L.EXT_SIZE) != bool(f["key"]):
            errs.append("extension length %d with key flag %d"
                        % (ext_len, f["key"]))
        need = L.FRAME_MIN + ext_len + f["payload_len"]
        if need > len(raw):
            errs.append("payload length %d does not fit the frame of %d "
                        "bytes" % (f["payload_len"], len(raw)))
        if f["channel"] != self.channel:
            errs.append("frame names channel %s" % _hex_guid(f["channel"]))
        d = {"time": f["time"], "seconds": L.filetime_to_unix(f["time"]),
             "kind": f["kind"], "key": bool(f["key"]),
             "special": f["special"] == L.SPECIAL_FLAG,
             "frame_type": f["frame_type"], "number": f["number"],
             "frame_length": len(raw), "payload_length": f["payload_len"],
             "block": blk, "offset": off, "blocks": touched,
             "frame_sha256": hashlib.sha256(raw).hexdigest()}
        if ext_len == L.EXT_SIZE and len(raw) >= L.FRAME_MIN + L.EXT_SIZE:
            d["ext"] = L.parse_ext(raw[L.FRAME_MIN:L.FRAME_MIN + L.EXT_SIZE],
                                   f["kind"])
        if need <= len(raw):
            payload = raw[L.FRAME_MIN + ext_len:need]
            d["payload_sha256"] = hashlib.sha256(payload).hexdigest()
        if errs:
            d["errors"] = errs
        return d

    def finish(self):
        """The channel's data ended: report what is left unfinished and
        look for frames after it, in case its length was damaged."""
        while self.buf and len(self.frames) < self.max_frames:
            blk, off = self._where(0)
            self.errors.append("channel %s: unfinished frame at block %s "
                               "offset %s (%d bytes left)"
                               % (_hex_guid(self.channel), blk, off,
                                  len(self.buf)))
            nxt = self.buf.find(b"SHFL", 1)
            if nxt < 0:
                break
            self._drop(nxt)
            self._parse(final=True)
        self.buf = bytearray()


# ------------------------------------------------------------ top levels

def dump_image(path, block_size, frames, max_frames):
    doc = {"path": os.path.abspath(path), "format": "disk", "errors": []}
    rd = Reader(path)
    try:
        doc["size"] = rd.size
        entries = dump_identifier(rd, doc)
        doc["partitions"] = []
        for pi, entry in enumerate(entries):
            errors = []
            part = {"index": pi, "info_offset": entry["info_offset"],
                    "second_value": entry["second_value"], "errors": errors}
            doc["partitions"].append(part)
            try:
                db, h = dump_database(rd, entry["info_offset"], errors)
                part["database"] = db
                if h is None:
                    continue
                if h["section_count"] == 0:
                    errors.append("partition lists no section")
                part["sections"] = []
                carry = {}
                recs = db.get("sections_table", {}).get("records", [])
                count = min(h["section_count"], len(recs), MAX_SECTIONS)
                for i in range(count):
                    length = h["last_section_length"] if i + 1 == \
                        h["section_count"] else h["section_length"]
                    sbase = entry["info_offset"] + h["first_section"] + \
                        i * h["section_length"]
                    if recs[i]["state"] == L.STATE_EMPTY:
                        raw = rd.read(sbase, L.REC_HEADER_SIZE)
                        if raw is None or not raw.strip(b"\0"):
                            continue
                    sec = dump_section(rd, sbase, length, block_size, errors,
                                       frames=frames, max_frames=max_frames,
                                       carry=carry)
                    sec["index"] = i
                    sec["record"] = recs[i]
                    part["sections"].append(sec)
                for streams in carry.values():
                    for st, origin in streams.values():
                        st.finish()
                        if st.errors:
                            origin.setdefault("errors", []).extend(st.errors)
            except Exception as e:        # never let damage stop the dump
                errors.append("dump stopped: %s: %s" % (type(e).__name__, e))
    except Exception as e:
        doc["errors"].append("dump stopped: %s: %s" % (type(e).__name__, e))
    finally:
        rd.close()
    return doc


def dump_recinfo(path, doc):
    out = {"items": []}
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError) as e:
        doc["errors"].append("RecInfo.xml: %s" % e)
        return out
    out["root"] = root.tag
    for item in root.findall("item"):
        out["items"].append({child.tag: (child.text or "") for child in item})
    return out


def dump_folder(path, block_size, frames, max_frames,
                section_length=L.BACKUP_SECTION_LENGTH):
    doc = {"path": os.path.abspath(path), "format": "backup", "errors": [],
           "entries": [], "sections": []}
    try:
        names = sorted(os.listdir(path))
    except OSError as e:
        doc["errors"].append(str(e))
        return doc
    # frames cut at the end of a full section file go on in the next file
    # of the same stream (the name before its time), in name order
    carries = {}
    for name in names:
        if name.startswith("."):
            continue
        full = os.path.join(path, name)
        entry = {"name": name}
        doc["entries"].append(entry)
        if not os.path.isfile(full):
            entry["kind"] = "other"
            continue
        try:
            rd = Reader(full)
        except OSError as e:
            entry["kind"] = "unreadable"
            doc["errors"].append("%s: %s" % (name, e))
            continue
        try:
            head = rd.read(0, L.REC_HEADER_SIZE)
            if head and head[:4] == b"BKFL":
                entry["kind"] = "section"
                errors = []
                stem = name.rsplit("_", 1)[0]
                sec = dump_section(rd, 0, None, block_size, errors,
                                   frames=frames, max_frames=max_frames,
                                   carry=carries.setdefault(stem, {}),
                                   file_layout=section_length)
                sec["file"] = name
                sec["file_size"] = rd.size
                if not sec.get("valid"):
                    entry["kind"] = "invalid section"
                if errors:
                    sec.setdefault("errors", []).extend(errors)
                doc["sections"].append(sec)
            elif name == "RecordDB.dat":
                entry["kind"] = "database"
                errors = []
                db, _h = dump_database(rd, 0, errors, backup=True)
                db["errors"] = errors
                doc["database"] = db
            elif name == "RecInfo.xml":
                entry["kind"] = "recinfo"
                doc["recinfo"] = dump_recinfo(full, doc)
            else:
                entry["kind"] = "skipped"
        except Exception as e:
            doc["errors"].append("%s: dump stopped: %s: %s"
                                 % (name, type(e).__name__, e))
        finally:
            rd.close()
    for carry in carries.values():
        for streams in carry.values():
            for st, origin in streams.values():
                st.finish()
                if st.errors:
                    origin.setdefault("errors", []).extend(st.errors)
    if not doc["sections"]:
        doc["errors"].append("no section file in the folder")
    return doc


def dump(path, *, block_size=L.DEFAULT_BLOCK_SIZE, frames=True,
         max_frames=1_000_000, section_length=L.BACKUP_SECTION_LENGTH):
    try:
        if os.path.isdir(path):
            return dump_folder(path, block_size, frames, max_frames,
                               section_length)
        return dump_image(path, block_size, frames, max_frames)
    except Exception as e:
        return {"path": path, "errors": ["dump stopped: %s: %s"
                                         % (type(e).__name__, e)]}
