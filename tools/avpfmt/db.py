"""A record database in memory: section table, the three item areas with
their slot bitmaps, and the record-log, detail-log and tag bookkeeping
(lowest free slot, merging of overlapping closed records)."""

from . import layout as L


class ItemArea:
    """Slots of one item area. Slot bytes stay behind when a slot is freed,
    as on a disk: only the bitmap forgets them."""

    def __init__(self, number, size):
        self.number = number
        item, slot = L.AREA_ITEMS[number]
        self.header = L.new_item_area_header(size, item, slot)
        self.capacity = self.header["bitmap_words"] * 64
        self.used = set()
        self.slots = {}                  # slot -> item bytes last written

    def find_free(self):
        for s in range(self.capacity):
            if s not in self.used:
                return s
        return -1

    def write(self, slot, item):
        self.slots[slot] = L.AREA_PACK[self.number](item)

    def set_used(self, slot, used):
        if used:
            self.used.add(slot)
        else:
            self.used.discard(slot)

    def bitmap_bytes(self):
        words = [0] * self.header["bitmap_words"]
        for s in self.used:
            words[s // 64] |= 1 << (s % 64)
        raw = b"".join(w.to_bytes(8, "little") for w in words)
        return raw.ljust(self.header["bitmap_bytes"], b"\0")


class SpanLog:
    """Records of one log (the record log, or one record type's detail log):
    channel -> list of [start, end, slot] in start order, equal starts in
    insertion order."""

    def __init__(self, area, kind_type=None):
        self.area = area
        self.type = kind_type
        self.channels = {}

    def _item(self, ch, rec):
        item = {"channel": ch, "start": rec[0], "end": rec[1]}
        if self.type is not None:
            item["type"] = self.type
        return item

    def _write(self, ch, rec):
        self.area.write(rec[2], self._item(ch, rec))

    def _free(self, rec):
        self.area.set_used(rec[2], False)

    def insert(self, ch, rec):
        recs = self.channels.setdefault(ch, [])
        pos = len(recs)
        while pos > 0 and recs[pos - 1][0] > rec[0]:
            pos -= 1
        recs.insert(pos, rec)

    def add(self, ch, start, end):
        slot = self.area.find_free()
        if slot < 0:
            raise ValueError("item area %d is full" % self.area.number)
        rec = [start, end, slot]
        self._write(ch, rec)
        self.area.set_used(slot, True)
        self.insert(ch, rec)
        if end != 0:
            self.close(ch, start, end)

    def close(self, ch, start, end):
        recs = self.channels.get(ch)
        if not recs:
            return False
        idx = next((i for i, r in enumerate(recs)
                    if r[0] == start and r[1] == 0), None)
        if idx is None:
            idx = next((i for i, r in enumerate(recs) if r[0] == start), None)
        if idx is None:
            return False
        self._end_record(ch, idx, end)
        return True

    def _end_record(self, ch, idx, end):
        # A record that would end at or before its start is dropped instead.
        recs = self.channels[ch]
        rec = recs[idx]
        if rec[0] < end:
            rec[1] = end
            self._write(ch, rec)
            self._merge(ch, idx)
        else:
            self._free(rec)
            del recs[idx]
            if not recs:
                del self.channels[ch]

    def _merge(self, ch, idx):
        recs = self.channels[ch]
        rec = recs[idx]
        if idx > 0 and recs[idx - 1][1] >= rec[0]:
            pred = recs[idx - 1]
            if rec[1] > pred[1]:
                pred[1] = rec[1]
                self._write(ch, pred)
            self._free(rec)
            del recs[idx]
            idx -= 1
        surv = recs[idx]
        j = idx + 1
        while j < len(recs):
            r = recs[j]
            if r[1] == 0:
                j += 1
                continue
            if r[0] > surv[1]:
                break
            if r[1] > surv[1]:
                surv[1] = r[1]
                self._write(ch, surv)
            self._free(r)
            del recs[j]

    def close_open(self, times):
        for ch in list(self.channels):
            if ch not in times:
                continue
            t = times[ch]
            while True:
                recs = self.channels.get(ch, [])
                idx = next((i for i, r in enumerate(recs) if r[1] == 0), None)
                if idx is None:
                    break
                self._end_record(ch, idx, t)

    def drop_open(self):
        for ch in list(self.channels):
            recs = self.channels[ch]
            for r in [r for r in recs if r[1] == 0]:
                self._free(r)
                recs.remove(r)
            if not recs:
                del self.channels[ch]

    def items(self):
        out = []
        for ch, recs in self.channels.items():
            for r in recs:
                item = self._item(ch, r)
                item["slot"] = r[2]
                out.append(item)
        return out


class Database:
    def __init__(self, *, base, db_guid, created, area_size=L.DEFAULT_AREA_SIZE,
                 area0_copy=False, first_section=None, section_length=0,
                 last_section_length=0, section_count=0):
        self.base = base
        self.db_guid = db_guid
        self.created = created
        self.area_size = area_size
        self.areas_desc = []
        for i in range(L.AREA_COUNT):
            self.areas_desc.append({"offset": L.INFO_REGION_SIZE
                                    + i * area_size, "size": area_size,
                                    "copy": 0})
        end = L.INFO_REGION_SIZE + L.AREA_COUNT * area_size
        if area0_copy:
            self.areas_desc[0]["copy"] = end
            end += area_size
        self.end = end
        self.first_section = end if first_section is None else first_section
        self.section_length = section_length
        self.last_section_length = last_section_length or section_length
        self.section_count = section_count
        self.section_records = []
        self.areas = {n: ItemArea(n, area_size) for n in (1, 2, 3)}
        self.record_log = SpanLog(self.areas[2])
        self.detail_logs = {}
        self.tags = {}                   # slot -> tag item

    def header(self):
        return {"db_guid": self.db_guid, "base": self.base,
                "areas": self.areas_desc, "first_section": self.first_section,
                "section_length": self.section_length,
                "last_section_length": self.last_section_length,
                "section_count": self.section_count}

    def detail_log(self, rtype):
        if rtype not in self.detail_logs:
            self.detail_logs[rtype] = SpanLog(self.areas[1], rtype)
        return self.detail_logs[rtype]

    def add_record(self, ch, rtype, start, end):
        self.record_log.add(ch, start, end)
        self.detail_log(rtype).add(ch, start, end)

    def add_tag(self, ch, time, name):
        area = self.areas[3]
        slot = area.find_free()
        if slot < 0:
            raise ValueError("tag area is full")
        item = {"channel": ch, "time": time, "name": name}
        area.write(slot, item)
        area.set_used(slot, True)
        self.tags[slot] = item

    def close_open_logs(self, times):
        for log in self.detail_logs.values():
            log.close_open(times)
        self.record_log.close_open(times)

    def drop_open_logs(self):
        for log in self.detail_logs.values():
            log.drop_open()
        self.record_log.drop_open()

    def writes(self):
        """(offset from the base, bytes) of everything non-zero."""
        out = []
        head = L.pack_info_header(self.header()) + L.pack_stamp(self.created)
        out.append((0, head))
        table = b"".join(L.pack_section_record(r)
                         for r in self.section_records)
        if table:
            if len(table) > self.area_size:
                raise ValueError("section table does not fit area 0")
            out.append((self.areas_desc[0]["offset"], table))
            if self.areas_desc[0]["copy"]:
                out.append((self.areas_desc[0]["copy"], table))
        for n, area in self.areas.items():
            start = self.areas_desc[n]["offset"]
            h = area.header
            out.append((start, L.pack_item_area_header(h)))
            out.append((start + h["region_size"], area.bitmap_bytes()))
            for slot, raw in area.slots.items():
                out.append((start + h["slot0_offset"] + slot * h["slot_size"],
                            raw))
        return out

    def describe(self):
        return {
            "record_logs": sorted(self.record_log.items(),
                                  key=lambda i: (i["channel"], i["start"])),
            "detail_logs": sorted((i for log in self.detail_logs.values()
                                   for i in log.items()),
                                  key=lambda i: (i["channel"], i["type"],
                                                 i["start"])),
            "tags": [dict(v, slot=k) for k, v in sorted(self.tags.items())],
        }
