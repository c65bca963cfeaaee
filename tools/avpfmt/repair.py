"""Repair of sections left open by a power loss, as a disk's first opening
does it: scan the data blocks, rebuild header, owner table and index, cut
each channel's unfinished frame off, rewrite the section record and close
the record and detail logs left open at each channel's last frame.

Used to write the clean twin of a power-loss image."""

import struct

from . import layout as L
from .db import ItemArea, SpanLog


class ChannelScan:
    def __init__(self, channel):
        self.channel = channel
        self.pending = None              # (block, payload) before a head
        self.head = bytearray()          # first 68 bytes of the frame
        self.length = None               # whole frame length once known
        self.got = 0                     # bytes of the frame walked
        self.start = None                # (block, offset, block's count)
        self.broken = False
        self.last_time = 0

    def reset(self):
        self.head, self.length, self.got, self.start = bytearray(), None, 0, \
            None


class SectionScan:
    def __init__(self, header, payload):
        self.header = header
        self.payload = payload
        self.first = 0xFFFFFFFF
        self.last = 0
        self.entries = []
        self.channels = {}

    # -- frames
    def _complete(self, st, block):
        head = st.head
        ftype = head[6]
        if ftype == 6:
            return
        t = L.filetime_to_unix(struct.unpack_from("<Q", head, 28)[0])
        st.last_time = max(st.last_time, t)
        self.first = min(self.first, t)
        self.last = max(self.last, t)
        kind = head[44] if len(head) > 44 else None
        # Sound frames carry the key-frame flag with their extension; only
        # video frames belong in the key-frame index.
        if head[7] and kind == L.KIND_VIDEO:
            sblock, soff, scount = st.start
            if sblock == block:
                blocks = 1
            else:
                after = st.length - (scount - soff)
                blocks = 1 + L.ceil_div(after, self.payload)
            self.entries.append({"channel": st.channel, "block": sblock,
                                 "blocks": min(blocks, 255), "flag": 0,
                                 "offset": soff, "time": t})

    def _walk(self, st, block, data, pos, fresh):
        count = len(data)
        if fresh:
            st.reset()
        elif st.length is None and st.head:
            # a continuation must complete the cut head
            if count < L.HEAD_SIZE - len(st.head):
                return False
        while True:
            if st.start is None:
                if pos >= count:
                    return True
                st.start = (block, pos, count)
            if st.length is None:
                take = min(L.HEAD_SIZE - len(st.head), count - pos)
                st.head += data[pos:pos + take]
                pos += take
                st.got += take
                if len(st.head) < L.HEAD_SIZE:
                    return True
                if st.head[:4] != b"SHFL":
                    return False
                st.length = L.HEAD_SIZE + struct.unpack_from(
                    "<I", st.head, 24)[0]
            take = min(st.length - st.got, count - pos)
            if len(st.head) < L.FRAME_MIN:
                # the media kind sits just past the head
                st.head += data[pos:pos + min(L.FRAME_MIN - len(st.head),
                                              take)]
            pos += take
            st.got += take
            if st.got < st.length:
                return True
            self._complete(st, block)
            st.reset()
            if pos >= count:
                return True
            if count - pos >= 4 and data[pos:pos + 4] != b"SHFL":
                st.broken = True
                return False

    @staticmethod
    def _find_first(channel, data):
        i = data.find(b"SHFL")
        while 0 <= i < len(data) - L.HEAD_SIZE:
            if data[i + 8:i + 24] == channel:
                return i
            i = data.find(b"SHFL", i + 1)
        return -1

    def walk_block(self, channel, block, data):
        st = self.channels.get(channel)
        if st is None:
            st = self.channels[channel] = ChannelScan(channel)
            if data[:4] == b"SHFL":
                return self._walk(st, block, data, 0, True)
            i = self._find_first(channel, data)
            if i < 0:
                st.pending = (block, data)
                return True
            return self._walk(st, block, data, i, True)
        if st.pending is not None:
            pblock, pdata = st.pending
            joined = pdata + data
            i = self._find_first(channel, joined)
            if i < 0:
                st.pending = (block, data)
                return True
            st.pending = None
            # the boundary between the two payloads is the pending block's
            # payload count
            if i < len(pdata):
                if not self._walk(st, pblock, pdata, i, True):
                    return False
                return self._walk(st, block, data, 0, False)
            return self._walk(st, block, data, i - len(pdata), True)
        if st.broken:
            return False
        return self._walk(st, block, data, 0, False)


class Image:
    def __init__(self, f):
        self.f = f
        f.seek(0, 2)
        self.size = f.tell()

    def read(self, off, n):
        if off < 0 or off + n > self.size:
            return None
        self.f.seek(off)
        return self.f.read(n)

    def write(self, off, data):
        self.f.seek(off)
        self.f.write(data)


def find_identifier(img):
    off = 1 << 31
    while off:
        raw = img.read(off, L.SECTOR)
        if raw is not None:
            h = L.parse_identifier(raw)
            if L.identifier_valid(h) and h["count"]:
                table = img.read(off + L.IDENT_ENTRY_OFFSET, L.align_up(
                    h["count"] * L.IDENT_ENTRY_SIZE, L.SECTOR))
                if table is not None:
                    return off, [L.parse_identifier_entry(table, i * 40)
                                 for i in range(h["count"])]
        off >>= 1
    return None, []


def repair_section(img, info, summary, block_size, last_times):
    base = info["base"]
    count = info["section_count"]
    idx = summary["index"]
    sbase = base + info["first_section"] + idx * info["section_length"]
    length = info["last_section_length"] if idx + 1 == count \
        else info["section_length"]
    B = block_size
    raw = img.read(sbase, L.REC_HEADER_SIZE)
    h = L.parse_rec_header(raw) if raw else None
    result = None
    if h and L.rec_header_valid(h, B):
        result = _scan(img, sbase, length, h, B)
    if result is None:
        rec = dict(summary, state=L.STATE_EMPTY, first_time=0, last_time=0,
                   close_counter=max(0, summary["close_counter"] - 1))
        return rec, None
    h, scan, owners, used = result
    h = dict(h, close_counter=(h["close_counter"] + 1) & 0xFFFF,
             state=L.STATE_CLOSED, used_blocks=used,
             index_entries=len(scan.entries), first_time=scan.first,
             last_time=scan.last)
    img.write(sbase, L.pack_rec_header(h))
    table = b"".join(owners[:used])
    img.write(sbase + B, table.ljust(L.align_up(len(table), B), b"\0"))
    index = b"".join(L.pack_index_entry(e) for e in scan.entries)
    if index:
        img.write(sbase + h["index_first"] * B,
                  index.ljust(L.align_up(len(index), B), b"\0"))
    for st in scan.channels.values():
        if st.start is None:
            continue
        blk, off, _count = st.start
        boff = sbase + (h["first_data_block"] + blk) * B
        trailer = L.parse_trailer(img.read(boff + B - L.TRAILER_SIZE,
                                           L.TRAILER_SIZE))
        if trailer["section_guid"] != h["section_guid"]:
            continue
        img.write(boff + B - L.TRAILER_SIZE,
                  L.pack_trailer(trailer["channel"], off,
                                 trailer["section_guid"]))
    for ch, st in scan.channels.items():
        if st.last_time:
            last_times[ch] = max(last_times.get(ch, 0), st.last_time)
    rec = dict(summary, state=L.STATE_CLOSED, first_time=scan.first,
               last_time=scan.last, bad_flag=1 if h["bad_blocks"] else 0,
               close_counter=h["close_counter"])
    return rec, h


def _scan(img, sbase, length, h, B):
    data_blocks = length // B - h["first_data_block"]
    owners = [L.ZERO_GUID] * data_blocks
    if h["bad_blocks"]:
        old = img.read(sbase + B, data_blocks * 16) or b""
        for i in range(len(old) // 16):
            if old[i * 16:i * 16 + 16] == L.BAD_BLOCK_GUID:
                owners[i] = L.BAD_BLOCK_GUID
    scan = SectionScan(h, B - L.TRAILER_SIZE)
    n = 0
    while n < data_blocks:
        if owners[n] == L.BAD_BLOCK_GUID:
            n += 1
            continue
        raw = img.read(sbase + (h["first_data_block"] + n) * B, B)
        if raw is None:
            break
        tr = L.parse_trailer(raw, B - L.TRAILER_SIZE)
        if tr["section_guid"] != h["section_guid"] or \
                tr["used"] > B - L.TRAILER_SIZE:
            break
        if not scan.walk_block(tr["channel"], n, raw[:tr["used"]]):
            break
        owners[n] = tr["channel"]
        n += 1
    if scan.last == 0:
        return None
    return h, scan, owners, n


def load_areas(img, base, info):
    areas, logs = {}, {}
    for n in (1, 2, 3):
        desc = info["areas"][n]
        start = base + desc["offset"]
        raw = img.read(start, L.SECTOR)
        area = ItemArea(n, desc["size"])
        item, slot = L.AREA_ITEMS[n]
        hh = L.parse_item_area_header(raw) if raw else None
        if not (hh and hh["header_size"] == 36 and
                hh["magic"] == L.ITEM_AREA_MAGIC and
                hh["version"] == L.ITEM_AREA_VERSION and
                hh["item_size"] == item and hh["slot_size"] == slot):
            areas[n] = (start, area)
            continue
        area.header = hh
        area.capacity = hh["bitmap_words"] * 64
        bitmap = img.read(start + hh["region_size"], hh["bitmap_words"] * 8)
        for w in range(hh["bitmap_words"]):
            word = int.from_bytes(bitmap[w * 8:w * 8 + 8], "little")
            for b in range(64):
                if word >> b & 1:
                    s = w * 64 + b
                    area.used.add(s)
                    area.slots[s] = img.read(
                        start + hh["slot0_offset"] + s * slot, item)
        areas[n] = (start, area)
    record_log = SpanLog(areas[2][1])
    for s in sorted(areas[2][1].used):
        it = L.parse_record_log(areas[2][1].slots[s])
        record_log.insert(it["channel"], [it["start"], it["end"], s])
    details = {}
    for s in sorted(areas[1][1].used):
        it = L.parse_detail_log(areas[1][1].slots[s])
        log = details.setdefault(it["type"], SpanLog(areas[1][1], it["type"]))
        log.insert(it["channel"], [it["start"], it["end"], s])
    tags = {s: L.parse_tag(areas[3][1].slots[s])
            for s in sorted(areas[3][1].used)}
    logs = {"record": record_log, "detail": details, "tags": tags}
    return areas, logs


def repair_image(path, block_size, density):
    """Repairs every open section of every partition of the image at path;
    returns a description of the databases and sections afterwards."""
    out = {"databases": {}, "sections": []}
    with open(path, "r+b") as f:
        img = Image(f)
        _probe, entries = find_identifier(img)
        for pi, entry in enumerate(entries):
            base = entry["info_offset"]
            raw = img.read(base, L.INFO_REGION_SIZE)
            if raw is None:
                continue
            info = L.parse_info_header(raw)
            if not L.info_header_valid(info) or not info["section_count"]:
                continue
            info["base"] = base
            a0 = info["areas"][0]
            table = img.read(base + a0["offset"],
                             info["section_count"] * L.SECTION_RECORD_SIZE)
            records = [L.parse_section_record(table, i * 32)
                       for i in range(info["section_count"])]
            last_times = {}
            for rec in records:
                if rec["state"] != L.STATE_OPEN:
                    continue
                new, _h = repair_section(img, info, rec, block_size,
                                         last_times)
                packed = L.pack_section_record(new)
                img.write(base + a0["offset"] + new["index"] * 32, packed)
                if a0["copy"]:
                    img.write(base + a0["copy"] + new["index"] * 32, packed)
                records[new["index"]] = new
            areas, logs = load_areas(img, base, info)
            for log in logs["detail"].values():
                log.close_open(last_times)
            logs["record"].close_open(last_times)
            for log in logs["detail"].values():
                log.drop_open()
            logs["record"].drop_open()
            for n, (start, area) in areas.items():
                hh = area.header
                img.write(start, L.pack_item_area_header(hh))
                img.write(start + hh["region_size"], area.bitmap_bytes())
                for s, rawslot in area.slots.items():
                    img.write(start + hh["slot0_offset"] + s * hh["slot_size"],
                              rawslot)
            out["databases"][pi] = describe_logs(logs)
            for rec in records:
                sbase = base + info["first_section"] + \
                    rec["index"] * info["section_length"]
                raw = img.read(sbase, L.REC_HEADER_SIZE)
                if not raw:
                    continue
                h = L.parse_rec_header(raw)
                if not L.rec_header_valid(h, block_size):
                    continue
                h["section_guid"] = L.guid_text(h["section_guid"])
                out["sections"].append({"partition": pi,
                                        "index": rec["index"], "header": h,
                                        "record": rec})
    return out


def describe_logs(logs):
    rl = sorted(logs["record"].items(), key=lambda i: (i["channel"],
                                                       i["start"]))
    dl = sorted((i for log in logs["detail"].values() for i in log.items()),
                key=lambda i: (i["channel"], i["type"], i["start"]))
    tags = [dict(v, slot=k) for k, v in sorted(logs["tags"].items())]
    for lst in (rl, dl, tags):
        for item in lst:
            item["channel"] = L.guid_text(item["channel"])
    return {"record_logs": rl, "detail_logs": dl, "tags": tags}
