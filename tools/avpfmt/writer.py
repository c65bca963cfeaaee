"""Sections in memory and the writer that packs frames into them the way a
recorder does: frames of each channel go into that channel's write block;
a full block goes to the next usable data block of the section, taking the
key-frame index entries of the frames whose heads it holds."""

from . import layout as L


class Section:
    """One laid-out section: header, owner array, index and data blocks."""

    def __init__(self, geo, *, kind, section_guid, index=0, close_counter=0,
                 bad_blocks=(), name=None):
        self.geo = geo
        self.index = index
        self.name = name
        self.bad = sorted(set(bad_blocks))
        for b in self.bad:
            if not 0 <= b < geo.data_blocks:
                raise ValueError("bad block %d outside the section" % b)
        self.header = L.new_rec_header(geo, kind=kind,
                                       section_guid=section_guid,
                                       close_counter=close_counter,
                                       bad_blocks=len(self.bad))
        self.owners = [L.ZERO_GUID] * geo.data_blocks
        for b in self.bad:
            self.owners[b] = L.BAD_BLOCK_GUID
        self.entries = []
        self.blocks = {}                 # data block -> bytes (whole block)
        self.extra_blocks = {}           # data block -> bytes, not counted
        self.opened_owners = list(self.owners)

    @property
    def used(self):
        return self.header["used_blocks"]

    def next_usable(self):
        n = self.used
        while n < self.geo.data_blocks and self.owners[n] == L.BAD_BLOCK_GUID:
            n += 1
        return n

    def free_blocks(self):
        """Data blocks still usable (bad ones not counted)."""
        n = self.next_usable()
        return sum(1 for b in range(n, self.geo.data_blocks)
                   if self.owners[b] != L.BAD_BLOCK_GUID)

    def write_block(self, wb):
        """Puts a write block into the next usable data block; returns the
        block number. Runs of bad blocks are stepped over as a whole."""
        n = self.next_usable()
        if n >= self.geo.data_blocks:
            raise ValueError("section %d has no data block left" % self.index)
        if len(self.entries) + len(wb.entries) > self.geo.index_capacity:
            raise ValueError("key-frame index of section %d is full"
                             % self.index)
        raw = bytes(wb.payload[:wb.used]).ljust(self.geo.payload, b"\0") + \
            L.pack_trailer(wb.channel, wb.used, self.header["section_guid"])
        self.blocks[n] = raw
        h = self.header
        # A block that holds no video frame has no time; it leaves the
        # section's times alone instead of pulling the first time to 0.
        if wb.first_time and wb.first_time < h["first_time"]:
            h["first_time"] = wb.first_time
        if wb.last_time > h["last_time"]:
            h["last_time"] = wb.last_time
        for e in wb.entries:
            e["block"] = n
            self.entries.append(e)
        h["index_entries"] = len(self.entries)
        self.owners[n] = wb.channel
        h["used_blocks"] = n + 1
        for f in wb.frames:
            f.placed(self, n)
        return n

    def close(self):
        h = self.header
        if h["used_blocks"]:
            h["close_counter"] += 1
            h["state"] = L.STATE_CLOSED
        else:
            h["state"] = L.STATE_EMPTY
        return self.summary()

    def summary(self):
        h = self.header
        return {"index": self.index, "first_time": h["first_time"],
                "last_time": h["last_time"], "kind": h["kind"],
                "state": h["state"],
                "bad_flag": 0x34 if h["bad_blocks"] else 0,
                "close_counter": h["close_counter"]}

    def writes(self, *, as_opened=False):
        """(offset in the section, bytes) of everything non-zero. An open
        section left by a power loss still has the tables it was laid out
        with; only its data blocks are new."""
        B = self.geo.block_size
        h = dict(self.header)
        if as_opened:
            h.update(used_blocks=0, index_entries=0, first_time=0xFFFFFFFF,
                     last_time=0, state=L.STATE_OPEN)
            owners = self.opened_owners
            entries = []
        else:
            owners = self.owners[:h["used_blocks"]]
            entries = self.entries
        out = [(0, L.pack_rec_header(h))]
        table = b"".join(owners)
        if table.strip(b"\0"):
            out.append((B, table))
        if entries:
            out.append((self.geo.index_first * B,
                        b"".join(L.pack_index_entry(e) for e in entries)))
        for n, raw in sorted(list(self.blocks.items())
                             + list(self.extra_blocks.items())):
            out.append(((self.geo.first_data + n) * B, raw))
        return out

    def file_length(self):
        """Length of a section file: every block up to the last one used."""
        last = max(list(self.blocks) + list(self.extra_blocks), default=-1)
        return (self.geo.first_data + last + 1) * self.geo.block_size


class FrameRecord:
    """Where the bytes of one frame went."""

    def __init__(self, meta, raw):
        self.meta = meta
        self.raw = raw
        self.length = len(raw)
        self.pieces = []                 # [write block, offset, count]
        self.section = None
        self.sections = []               # every section holding a piece
        self.block = None
        self.offset = None
        self.blocks_touched = 0
        self.blocks_written = 0

    @property
    def complete(self):
        return self.blocks_touched and \
            self.blocks_written == self.blocks_touched

    def placed(self, section, block):
        if section not in self.sections:
            self.sections.append(section)
        if self.section is None:
            self.section = section
            self.block = block
        self.blocks_written += 1


class WriteBlock:
    def __init__(self, channel, payload_size):
        self.channel = channel
        self.size = payload_size
        self.payload = bytearray(payload_size)
        self.used = 0
        self.first_time = 0
        self.last_time = 0
        self.entries = []
        self.frames = []

    @property
    def room(self):
        return self.size - self.used

    def append(self, rec, offset, *, kind, key, special, seconds, timed=True):
        """Copies as much of the frame from offset as fits; indexes the frame
        when its head goes into this block. An untimed piece (the rest of a
        frame carried into another section) leaves the block's times."""
        n = min(rec.length - offset, self.room)
        if kind == L.KIND_VIDEO and timed:
            self.last_time = seconds
            if self.first_time == 0:
                self.first_time = seconds
            if offset == 0 and (key or special):
                blocks = 1 if n == rec.length else \
                    1 + L.ceil_div(rec.length - n, self.size)
                if blocks > 255:
                    raise ValueError("frame of %d bytes spans %d blocks"
                                     % (rec.length, blocks))
                self.entries.append({
                    "channel": self.channel, "block": 0, "blocks": blocks,
                    "flag": 1 if special else 0, "offset": self.used,
                    "time": seconds})
        if offset == 0:
            rec.offset = self.used
        self.payload[self.used:self.used + n] = rec.raw[offset:offset + n]
        self.used += n
        self.frames.append(rec)
        rec.blocks_touched += 1
        return n


class StreamWriter:
    """Frames of several channels into a run of sections (one recorder
    write task, or one backup stream). new_section() is called to get the
    next section when the current one cannot take a frame whole."""

    def __init__(self, new_section, payload_size):
        self.new_section = new_section
        self.payload_size = payload_size
        self.section = None
        self.blocks = {}                 # channel -> WriteBlock
        self.closed = []

    def _flush(self, ch):
        wb = self.blocks.get(ch)
        if wb is not None and wb.used:
            self.section.write_block(wb)
        self.blocks[ch] = WriteBlock(ch, self.payload_size)

    def _fits(self, ch, length, indexed):
        sec = self.section
        P = self.payload_size
        wb = self.blocks[ch]
        total = wb.used + length
        need = L.ceil_div(total, P)
        others = sum(1 for c, b in self.blocks.items() if c != ch and b.used)
        if need + others > sec.free_blocks():
            return False
        pending = sum(len(b.entries) for b in self.blocks.values())
        return len(sec.entries) + pending + (1 if indexed else 0) <= \
            sec.geo.index_capacity

    def rotate(self, t_hint):
        if self.section is not None:
            for ch in list(self.blocks):
                self._flush(ch)
            self.closed.append((self.section, self.section.close()))
        self.section = self.new_section(t_hint)

    def write(self, rec, *, kind, key, special, seconds, time_hint,
              straddle=False):
        """Packs one frame. With straddle the frame is cut where the
        section ends: the block holding its head (and its index entry) is
        the section's last, and the rest goes on in the first block of the
        next section, the way a recorder's full blocks meet a full section.
        Only the block holding the head takes the frame's time then."""
        ch = rec.meta["channel_raw"]
        if ch not in self.blocks:
            self.blocks[ch] = WriteBlock(ch, self.payload_size)
        indexed = kind == L.KIND_VIDEO and (key or special)
        if straddle:
            self._check_straddle(ch, rec.length, indexed)
        elif self.section is None or not self._fits(ch, rec.length, indexed):
            self.rotate(time_hint)
            if not self._fits(ch, rec.length, indexed):
                raise ValueError("frame of %d bytes does not fit an empty "
                                 "section" % rec.length)
        off, timed = 0, True
        while off < rec.length:
            wb = self.blocks[ch]
            off += wb.append(rec, off, kind=kind, key=key, special=special,
                             seconds=seconds, timed=timed)
            if wb.room == 0:
                self._flush(ch)
                if straddle and off < rec.length and \
                        self.section.free_blocks() == 0:
                    self.rotate(time_hint)
                    timed = False

    def _check_straddle(self, ch, length, indexed):
        sec = self.section
        wb = self.blocks[ch]
        others = any(b.used for c, b in self.blocks.items() if c != ch)
        if sec is None or others or sec.free_blocks() != 1 or \
                length <= wb.room:
            raise ValueError("a frame cut at the section end needs the "
                             "channel's block to be the section's last one "
                             "and too short for the frame")
        if indexed and len(sec.entries) + len(wb.entries) + 1 > \
                sec.geo.index_capacity:
            raise ValueError("key-frame index of section %d is full"
                             % sec.index)

    def flush_others(self, ch):
        """Writes out the partial blocks of every channel but ch."""
        for c in list(self.blocks):
            if c != ch:
                self._flush(c)

    def room(self, ch):
        if ch not in self.blocks:
            self.blocks[ch] = WriteBlock(ch, self.payload_size)
        return self.blocks[ch].room

    def finish_channel(self, ch):
        """Writes out the channel's partial block (end of a recording)."""
        if self.section is not None and ch in self.blocks:
            self._flush(ch)

    def close(self):
        if self.section is not None:
            for ch in list(self.blocks):
                self._flush(ch)
            self.closed.append((self.section, self.section.close()))
            self.section = None

    def abandon(self):
        """Power loss: partial blocks in memory are lost, the open section
        stays open."""
        self.blocks = {}
        return self.section
