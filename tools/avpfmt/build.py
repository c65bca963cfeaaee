"""Building disk images and backup folders from scenarios."""

import errno
import hashlib
import json
import os
import time

from . import clips as C
from . import corrupt
from . import layout as L
from . import numbered
from . import repair
from .db import Database
from .scenario import (ScenarioError, channel_guid, det_guid, int_or,
                       parse_time)
from .writer import FrameRecord, Section, StreamWriter

MIB = 1 << 20
AUDIO_BYTES_PER_SECOND = 8000
ALAW_SILENCE = 0xD5
MIN_FILLER = L.FRAME_MIN + L.EXT_SIZE + 1


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class Context:
    """Everything shared while one scenario is built."""

    def __init__(self, sc, cache):
        self.sc = sc
        self.cache = C.cache_dir(cache)
        self.seed = sc.get("seed", sc["name"])
        self.block_size = int(sc.get("block_size", L.DEFAULT_BLOCK_SIZE))
        self.density = int(sc.get("keyframe_density",
                                  L.DEFAULT_KEYFRAME_DENSITY))
        self.payload = self.block_size - L.TRAILER_SIZE
        self.channels = []
        for i, ch in enumerate(sc.get("channels", [])):
            self.channels.append({
                "raw": channel_guid(sc, i, ch),
                "name": ch.get("name", "Channel %d" % (i + 1)),
                "ip": ch.get("ip", "192.168.1.%d" % (100 + i)),
                "port": int(ch.get("port", 8000)),
                "colour": numbered.channel_colour(i, ch),
            })
        if not self.channels:
            raise ScenarioError("a scenario needs at least one channel")
        self.clips = {}
        self._alaw = None
        self.frames = []                 # every FrameRecord in write order
        self.pending = {}                # recording -> placements to make
        self.guid_count = 0

    def new_guid(self, label):
        self.guid_count += 1
        return det_guid(self.seed, "%s#%d" % (label, self.guid_count))

    def clip(self, name, channel=0, start=0):
        """The clip a recording of that channel starting then plays; a
        numbered clip is made for each colour and first number."""
        wanted = self.sc.get("clips", {})
        if name not in wanted and name != "default":
            raise ScenarioError("unknown clip %r" % name)
        settings = wanted.get(name, {})
        key = name
        if numbered.is_numbered(settings):
            settings, key = numbered.resolve(
                name, settings, self.channels[channel]["colour"], start)
        if key not in self.clips:
            self.clips[key] = C.Clip(key, settings, self.cache)
        return self.clips[key]

    def alaw(self, nbytes):
        if self._alaw is None or len(self._alaw) < nbytes:
            seconds = max(4, L.ceil_div(nbytes, AUDIO_BYTES_PER_SECOND))
            with open(C.encode_alaw(seconds, self.cache), "rb") as f:
                self._alaw = f.read()
        return self._alaw[:nbytes].ljust(nbytes, bytes([ALAW_SILENCE]))


# ------------------------------------------------------------- recordings

def recording_events(ctx, ri, rec):
    """Frame events of one recording: (FILETIME, order, step, kind, info)."""
    try:
        ch_index = int(rec.get("channel", 0))
        ch = ctx.channels[ch_index]
    except (IndexError, ValueError):
        raise ScenarioError("recording %d names an unknown channel" % ri)
    start = parse_time(rec["start"])
    clip = ctx.clip(rec.get("clip", "default"), ch_index, start)
    nframes = int_or(rec.get("frames"), len(clip.units))
    nframes = min(nframes, len(clip.units))
    rate = clip.rate
    period = int(round(L.TICKS_PER_SECOND / rate))
    rate_flag = 1 if abs(rate - 30) < 0.5 else 0
    audio = bool(rec.get("audio", False))
    audio_per_frame = int(round(AUDIO_BYTES_PER_SECOND / rate))
    pcm = ctx.alaw(audio_per_frame * nframes) if audio else b""
    special_every = int(rec.get("special_every", 0))
    placements = sorted((dict(p) for p in rec.get("placements", [])),
                        key=lambda p: int(p["frame"]))
    for p in placements:
        if int(p.get("head_in_block", 0)) < 1:
            raise ScenarioError("a placement needs head_in_block >= 1")
    ctx.pending[ri] = placements
    start_ft = L.unix_to_filetime(start)
    events = []
    for i in range(nframes):
        au, key = clip.units[i]
        t = start_ft + i * period
        special = (not key and special_every > 0 and i % special_every == 0)
        events.append((t, ri, 2 * i, "video", {
            "channel": ch_index, "au": au, "key": key, "special": special,
            "clip_frame": i, "rate_flag": rate_flag, "clip": clip,
            "audio_format": L.AUDIO_G711A if audio else 0}))
        if audio:
            chunk = pcm[i * audio_per_frame:(i + 1) * audio_per_frame]
            events.append((t, ri, 2 * i + 1, "audio", {
                "channel": ch_index, "payload": chunk, "audio_index": i}))
    last_ft = start_ft + (nframes - 1) * period
    end = rec.get("end")
    if end is not None:
        end = parse_time(end)
    else:
        end = L.ceil_div(last_ft + period - L.FILETIME_UNIX_EPOCH,
                         L.TICKS_PER_SECOND)
    info = {"recording": ri, "channel": ch_index, "start": start, "end": end,
            "type": int(rec.get("type", 2)), "kind": int(rec.get("kind", 3)),
            "clip": clip.name, "frames": nframes, "audio": audio,
            "first_ft": start_ft, "last_ft": last_ft}
    events.append((last_ft, ri, 2 * nframes + 2, "end", {"channel": ch_index}))
    return info, events


def make_video_frame(ctx, ev, *, pad_to=None):
    ch = ctx.channels[ev["channel"]]
    clip = ev["clip"]
    payload = ev["au"]
    if pad_to is not None and pad_to > len(payload):
        # Trailing zero bytes after the last NAL unit are part of the byte
        # stream format and change nothing in the decoded picture.
        payload = payload + bytes(pad_to - len(payload))
    ext = None
    if ev["key"]:
        ext = L.video_ext(width=clip.width, height=clip.height, fourcc=clip.fourcc,
                          rate_flag=ev["rate_flag"],
                          audio_format=ev["audio_format"])
    return L.pack_frame(channel=ch["raw"], time=ev["time"], kind=L.KIND_VIDEO,
                        key=ev["key"], special=ev["special"], payload=payload,
                        ext=ext)


def make_audio_frame(ctx, channel, t, payload):
    return L.pack_frame(channel=ctx.channels[channel]["raw"], time=t,
                        kind=L.KIND_AUDIO, key=True, payload=payload,
                        ext=L.audio_ext())


def feed(ctx, writer, ev_tuple):
    """Writes one event into a stream writer; returns the frame records."""
    t, ri, _step, what, ev = ev_tuple
    ch = ctx.channels[ev["channel"]]
    seconds = L.filetime_to_unix(t)
    out = []

    def put(raw, kind, key, special, meta, straddle=False):
        meta = dict(meta, channel=ev["channel"], channel_raw=ch["raw"],
                    time=t, kind=kind, key=key, special=special,
                    recording=ri)
        rec = FrameRecord(meta, raw)
        hint = seconds if kind == L.KIND_VIDEO else 0
        writer.write(rec, kind=kind, key=key, special=special,
                     seconds=seconds, time_hint=(hint, seconds),
                     straddle=straddle)
        ctx.frames.append(rec)
        out.append(rec)

    if what == "audio":
        put(make_audio_frame(ctx, ev["channel"], t, ev["payload"]),
            L.KIND_AUDIO, True, False, {"audio_index": ev["audio_index"]})
        return out
    ev = dict(ev, time=t)
    pad_to, place = None, None
    pending = ctx.pending.get(ri) or []
    if pending and int(pending[0]["frame"]) <= ev["clip_frame"]:
        place, pad_to = place_frame(ctx, writer, ev, pending[0], put)
        if place:
            pending.pop(0)
    raw = make_video_frame(ctx, ev, pad_to=pad_to)
    meta = {"clip_frame": ev["clip_frame"], "clip": ev["clip"].name}
    if pad_to is not None:
        meta["padded"] = True
    if place:
        meta["head_in_block"] = int(place["head_in_block"])
    put(raw, L.KIND_VIDEO, ev["key"], ev["special"], meta,
        straddle=bool(place and place.get("section_end")))
    if place and out[-1].offset != ctx.payload - meta["head_in_block"]:
        raise ScenarioError("frame %d moved to another section; the "
                            "placement could not be kept" % ev["clip_frame"])
    return out


def place_frame(ctx, writer, ev, place, put):
    """Puts a filler frame before the video frame so that exactly
    head_in_block bytes of it are left in the channel's block. Unless the
    placement is exact, it waits for a frame that crosses the block end
    anyway, so that the filler stays shorter than that frame."""
    ch = ctx.channels[ev["channel"]]["raw"]
    head = int(place["head_in_block"])
    span = int(place.get("span_blocks", 0))
    exact = bool(place.get("exact", False)) or span >= 2
    pad_to = None
    length = len(ev["au"]) + L.FRAME_MIN + (L.EXT_SIZE if ev["key"] else 0)
    if span >= 2:
        # head bytes in the first block, whole blocks between, a short tail
        # in the last one
        tail = min(1000, ctx.payload // 2)
        total = head + (span - 2) * ctx.payload + tail
        pad_to = total - (length - len(ev["au"]))
        if pad_to < len(ev["au"]):
            raise ScenarioError("frame %d is too long to span %d blocks"
                                % (ev["clip_frame"], span))
        length = total
    if head >= length:
        raise ScenarioError("head_in_block %d is not less than the frame's "
                            "%d bytes" % (head, length))
    if place.get("section_end"):
        fill_to_section_end(ctx, writer, ev, head, length, put)
        return place, pad_to
    room = writer.room(ch)
    filler = room - head
    if not exact and not (MIN_FILLER <= filler <= length):
        return None, None
    if filler != 0 and filler < MIN_FILLER:
        filler += ctx.payload
    if filler:
        payload = bytes([ALAW_SILENCE]) * (filler - L.FRAME_MIN - L.EXT_SIZE)
        put(make_audio_frame(ctx, ev["channel"], ev["time"], payload),
            L.KIND_AUDIO, True, False, {"filler": True})
    if writer.room(ch) != head:
        raise ScenarioError("placement before frame %d could not be made"
                            % ev["clip_frame"])
    return place, pad_to


def fill_to_section_end(ctx, writer, ev, head, length, put):
    """Filler frames up to head bytes before the end of the section's last
    usable data block, so that the frame is cut there and goes on in the
    next section of its kind. The other channels' partial blocks are
    written first, so that the channel's block is the last one."""
    if ctx.sc.get("format", "disk") != "disk":
        raise ScenarioError("only a recorder cuts a frame at a section end")
    ch = ctx.channels[ev["channel"]]["raw"]
    sec = writer.section
    if sec is None:
        raise ScenarioError("frame %d: no section is open yet to cut it at "
                            "its end" % ev["clip_frame"])
    writer.flush_others(ch)
    room = writer.room(ch)
    rest = room + (sec.free_blocks() - 1) * ctx.payload - head
    if rest < 0 or head >= length:
        raise ScenarioError("frame %d cannot be cut %d bytes before the "
                            "section end" % (ev["clip_frame"], head))
    count = L.ceil_div(rest, ctx.payload)
    if count and rest < count * MIN_FILLER:
        raise ScenarioError("frame %d: %d bytes before the section end are "
                            "too few for a filler" % (ev["clip_frame"], rest))
    for i in range(count):
        size = rest // count + (1 if i < rest % count else 0)
        payload = bytes([ALAW_SILENCE]) * (size - L.FRAME_MIN - L.EXT_SIZE)
        put(make_audio_frame(ctx, ev["channel"], ev["time"], payload),
            L.KIND_AUDIO, True, False, {"filler": True})
    if writer.room(ch) != head or writer.section is not sec or \
            sec.free_blocks() != 1:
        raise ScenarioError("frame %d could not be brought to the section "
                            "end" % ev["clip_frame"])


def gather(ctx, recordings):
    infos, events = [], []
    for ri, rec in recordings:
        info, evs = recording_events(ctx, ri, rec)
        infos.append(info)
        events.extend(evs)
    events.sort(key=lambda e: (e[0], e[1], e[2]))
    return infos, events


# ------------------------------------------------------------ sparse files

def write_sparse(path, length, writes):
    """Creates path as a sparse file of the given length holding the writes
    (offset, bytes); zero runs are never written."""
    with open(path, "wb") as f:
        f.truncate(length)
        for off, data in sorted(writes, key=lambda w: w[0]):
            if off < 0 or off + len(data) > length:
                raise ValueError("write at %d+%d outside the file of %d"
                                 % (off, len(data), length))
            # skip long zero runs so that the file stays sparse
            pos = 0
            step = 64 * 1024
            while pos < len(data):
                piece = data[pos:pos + step]
                if piece.strip(b"\0"):
                    f.seek(off + pos)
                    f.write(piece)
                pos += step


def copy_sparse(src, dst):
    """Copies a sparse file without filling its holes: only the data
    regions are read, and zero chunks in them are skipped too."""
    chunk = 1 << 20
    with open(src, "rb") as fi, open(dst, "wb") as fo:
        size = os.fstat(fi.fileno()).st_size
        fo.truncate(size)
        fd = fi.fileno()
        pos = 0
        while pos < size:
            try:
                start = os.lseek(fd, pos, os.SEEK_DATA)
                end = os.lseek(fd, start, os.SEEK_HOLE)
            except OSError as e:
                if e.errno == errno.ENXIO:       # nothing but a hole left
                    break
                start, end = pos, size           # no hole support
            fi.seek(start)
            while start < end:
                data = fi.read(min(chunk, end - start))
                if not data:
                    break
                if data.strip(b"\0"):
                    fo.seek(start)
                    fo.write(data)
                start += len(data)
            pos = end


# ------------------------------------------------------------- disk images

def section_base(part, index):
    return part["info_offset"] + part["db"].first_section + \
        index * part["section_length"]


def cuts_of(rec):
    """Clip frames before which a recording closes its section."""
    try:
        return {int(n) for n in rec.get("new_section_at", [])}
    except (TypeError, ValueError):
        raise ScenarioError("new_section_at must list frame numbers")


def build_disk(ctx, out):
    sc = ctx.sc
    probe = int(sc.get("probe_offset", 1 << 30))
    if probe & (probe - 1) or not 1 <= probe <= 1 << 31:
        raise ScenarioError("probe_offset must be a power of two up to 2^31")
    parts = []
    created = parse_time(sc.get("db_created", "2024-01-01 00:00:00"))
    next_free = probe + MIB
    for pi, p in enumerate(sc.get("partitions", [{}])):
        count = int(p.get("sections", 2))
        length = int(p.get("section_length", L.DEFAULT_SECTION_LENGTH))
        last_length = int_or(p.get("last_section_length"), length)
        info_offset = int_or(p.get("info_offset"), next_free)
        db = Database(base=info_offset,
                      db_guid=det_guid(ctx.seed, "db%d" % pi),
                      created=created,
                      area_size=int(p.get("area_size", L.DEFAULT_AREA_SIZE)),
                      area0_copy=bool(p.get("area0_copy", False)),
                      first_section=p.get("first_section_offset"),
                      section_length=length, last_section_length=last_length,
                      section_count=count)
        if count * L.SECTION_RECORD_SIZE > db.area_size:
            raise ScenarioError("%d sections do not fit the section table"
                                % count)
        end = info_offset + db.first_section + (count - 1) * length \
            + last_length
        part = {"index": pi, "info_offset": info_offset,
                "second_value": int(p.get("second_value", 0)),
                "db": db, "count": count, "section_length": length,
                "last_length": last_length, "end": end, "sections": {},
                "options": {int(k): v for k, v in
                            p.get("section_options", {}).items()},
                "next_section": int(p.get("first_written_section", 0)),
                "taken": 0,
                "channel_sections": bool(p.get("channel_sections", False)),
                "writers": {}}
        if not 0 <= part["next_section"] < count:
            raise ScenarioError("first_written_section must name one of "
                                "the partition's sections")
        parts.append(part)
        next_free = L.align_up(end, MIB)
    ident_end = probe + L.IDENT_ENTRY_OFFSET + L.align_up(
        len(parts) * L.IDENT_ENTRY_SIZE, L.SECTOR)
    for part in parts:
        if part["info_offset"] < ident_end and part["end"] > probe:
            raise ScenarioError("partition %d overlaps the section "
                                "identifier" % part["index"])

    def opener(part, kind):
        def open_next(_hint):
            # A disk whose writing began further on wraps round to its
            # first sections after the last one.
            i = part["next_section"]
            if part["taken"] >= part["count"]:
                raise ScenarioError("partition %d has no free section left"
                                    % part["index"])
            part["taken"] += 1
            part["next_section"] = (i + 1) % part["count"]
            length = part["last_length"] if i == part["count"] - 1 \
                else part["section_length"]
            geo = L.Geometry(length, ctx.block_size, ctx.density)
            opt = part["options"].get(i, {})
            sec = Section(geo, kind=kind,
                          section_guid=ctx.new_guid("section%d.%d"
                                                    % (part["index"], i)),
                          index=i,
                          close_counter=int(opt.get("previous_close_counter",
                                                    0)),
                          bad_blocks=opt.get("bad_blocks", ()))
            sec.partition = part["index"]
            part["sections"][i] = sec
            return sec
        return open_next

    loss = sc.get("power_loss")
    loss_ft = None
    if loss:
        loss_ft = L.unix_to_filetime(parse_time(loss["at"])) + \
            int(loss.get("after_ticks", 0))
    recs = sc.get("recordings", [])
    infos_all = []
    for part in parts:
        mine = [(i, r) for i, r in enumerate(recs)
                if int(r.get("partition", 0)) == part["index"]]
        infos, events = gather(ctx, mine)
        infos_all.extend(infos)
        new_section_done = set()
        by_rec = {i["recording"]: i for i in infos}
        for ev in events:
            if loss_ft is not None and ev[0] > loss_ft:
                break
            info = by_rec[ev[1]]
            kind = info["kind"]
            # Channels apart: each writes sections of its own, taken from
            # the partition in turn, so that they interleave.
            key = (kind, info["channel"]) if part["channel_sections"] \
                else kind
            if key not in part["writers"]:
                part["writers"][key] = StreamWriter(opener(part, kind),
                                                    ctx.payload)
            w = part["writers"][key]
            if recs[ev[1]].get("new_section") and \
                    ev[1] not in new_section_done:
                new_section_done.add(ev[1])
                if w.section is not None:
                    w.rotate(0)
            if ev[3] == "video" and w.section is not None and \
                    ev[4]["clip_frame"] in cuts_of(recs[ev[1]]):
                w.rotate(0)
            if ev[3] == "end":
                w.finish_channel(ctx.channels[ev[4]["channel"]]["raw"])
                continue
            feed(ctx, w, ev)
        open_sections = []
        for key in sorted(part["writers"]):
            w = part["writers"][key]
            if loss_ft is not None:
                sec = w.abandon()
                if sec is not None:
                    open_sections.append(sec)
            else:
                w.close()
        part["open"] = open_sections
        part["infos"] = infos
    ctx.infos = sorted(infos_all, key=lambda i: i["recording"])

    # databases: section table, logs, tags
    for part in parts:
        db = part["db"]
        open_ids = {s.index for s in part["open"]}
        for i in range(part["count"]):
            sec = part["sections"].get(i)
            if sec is None:
                rec = {"index": i, "first_time": 0, "last_time": 0,
                       "kind": 0, "state": 0, "bad_flag": 0,
                       "close_counter": 0}
            elif i in open_ids:
                # written when the section was opened, counting the close
                # that would follow
                rec = {"index": i, "first_time": 0, "last_time": 0,
                       "kind": sec.header["kind"], "state": L.STATE_OPEN,
                       "bad_flag": 0,
                       "close_counter": sec.header["close_counter"] + 1}
            else:
                rec = sec.summary()
            db.section_records.append(rec)
        for info in part["infos"]:
            ch = ctx.channels[info["channel"]]["raw"]
            if loss_ft is not None:
                if info["first_ft"] > loss_ft:
                    continue
                if info["last_ft"] > loss_ft:
                    db.add_record(ch, info["type"], info["start"], 0)
                    info["open_at_power_loss"] = True
                    continue
            db.add_record(ch, info["type"], info["start"], info["end"])
        if part["index"] == 0:
            for tag in ctx.sc.get("tags", []):
                db.add_tag(ctx.channels[int(tag.get("channel", 0))]["raw"],
                           parse_time(tag["time"]), tag.get("name", ""))

    # the image
    writes = [(probe, L.pack_identifier(len(parts)))]
    writes.append((probe + L.IDENT_ENTRY_OFFSET, b"".join(
        L.pack_identifier_entry(p["info_offset"], p["second_value"])
        for p in parts)))
    size = ident_end
    for part in parts:
        base = part["info_offset"]
        for off, data in part["db"].writes():
            writes.append((base + off, data))
        open_ids = {s.index for s in part["open"]}
        for i, sec in part["sections"].items():
            sbase = section_base(part, i)
            sec.base = sbase
            opt = part["options"].get(i, {})
            if opt.get("stale_tail"):
                add_stale_block(ctx, sec)
            for off, data in sec.writes(as_opened=i in open_ids):
                writes.append((sbase + off, data))
        size = max(size, part["end"])
    write_sparse(out, size, writes)
    ctx.parts = parts
    ctx.probe = probe
    return parts


def add_stale_block(ctx, sec):
    """A block left by an earlier layout right after the data: a reader or
    a repair must stop there."""
    n = sec.next_usable()
    if n >= sec.geo.data_blocks:
        return
    old = ctx.new_guid("stale")
    ch = ctx.channels[0]["raw"]
    payload = b"\x5A" * 256
    sec.extra_blocks[n] = payload.ljust(sec.geo.payload, b"\0") + \
        L.pack_trailer(ch, len(payload), old)


# ---------------------------------------------------------- backup folders

def recinfo_xml(ctx):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<content>"]
    for ch in ctx.channels:
        lines.append("\t<item>")
        lines.append("\t\t<channelGUID>%s</channelGUID>"
                     % L.guid_text(ch["raw"]))
        lines.append("\t\t<channelName>%s</channelName>" % xml_escape(
            ch["name"]))
        lines.append("\t\t<ip>%s</ip>" % xml_escape(ch["ip"]))
        lines.append("\t\t<port>%d</port>" % ch["port"])
        lines.append("\t</item>")
    lines.append("</content>")
    return ("\n".join(lines) + "\n").encode("utf-8")


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;").replace('"', "&quot;"))


def file_stem(name):
    return name.replace("/", "_").replace("\0", "_") or "_"


def build_backup(ctx, out):
    sc = ctx.sc
    if sc.get("power_loss"):
        raise ScenarioError("backup folders are never left open")
    if os.path.exists(out):
        raise ScenarioError("%s exists already" % out)
    os.makedirs(out)
    B = ctx.block_size
    geo = L.Geometry(L.BACKUP_SECTION_LENGTH, B, ctx.density)
    created = parse_time(sc.get("db_created", "2024-01-01 00:00:00"))
    db = Database(base=0, db_guid=L.BACKUP_DB_GUID, created=created)
    names = set()
    sections = []

    def opener(stream_name):
        opened = []

        def open_next(hint):
            # a stream's first file is named after its first frame's video
            # time (0 for sound), later ones after the frame that did not fit
            t = hint[1] if opened else hint[0]
            stamp = time.strftime("%Y%m%d%H%M%S", time.localtime(t))
            base = "%s_%s" % (file_stem(stream_name), stamp)
            name, k = base, 0
            while name in names:
                k += 1
                name = "%s(%03d)" % (base, k)
            names.add(name)
            sec = Section(geo, kind=3, name=name,
                          section_guid=ctx.new_guid("file"))
            sections.append(sec)
            opened.append(sec)
            return sec
        return open_next

    recs = sc.get("recordings", [])
    # one stream per channel unless a recording asks for a file of its own
    streams = {}
    for ri, rec in enumerate(recs):
        key = (int(rec.get("channel", 0)),
               ri if rec.get("new_file") else None)
        streams.setdefault(key, []).append((ri, rec))
    infos_all = []
    for (chi, _own), members in streams.items():
        infos, events = gather(ctx, members)
        infos_all.extend(infos)
        name = ctx.channels[chi]["name"]
        w = StreamWriter(None, ctx.payload)
        w.new_section = opener(name)
        for ev in events:
            if ev[3] == "end":
                continue
            feed(ctx, w, ev)
        w.close()
    ctx.infos = sorted(infos_all, key=lambda i: i["recording"])
    for info in ctx.infos:
        db.add_record(ctx.channels[info["channel"]]["raw"], info["type"],
                      info["start"], info["end"])
    for tag in sc.get("tags", []):
        db.add_tag(ctx.channels[int(tag.get("channel", 0))]["raw"],
                   parse_time(tag["time"]), tag.get("name", ""))
    write_sparse(os.path.join(out, "RecordDB.dat"), db.end, db.writes())
    if sc.get("recinfo", True):
        with open(os.path.join(out, "RecInfo.xml"), "wb") as f:
            f.write(recinfo_xml(ctx))
    for sec in sections:
        sec.base = 0
        sec.path = os.path.join(out, sec.name)
        write_sparse(sec.path, sec.file_length(), sec.writes())
    ctx.db = db
    ctx.sections = sections
    return sections


# ---------------------------------------------------------------- locator

class Locator:
    """Where the records of a built fixture lie, for the corrupt variants."""

    def __init__(self, ctx, fmt, out):
        self.ctx = ctx
        self.fmt = fmt
        self.out = out

    def _part(self, op):
        try:
            return self.ctx.parts[int(op.get("partition", 0))]
        except IndexError:
            raise ScenarioError("no partition %r" % op.get("partition"))

    def database(self, op):
        if self.fmt == "disk":
            return self.out, self._part(op)["info_offset"]
        return os.path.join(self.out, "RecordDB.dat"), 0

    def area_offset(self, op, area):
        db = self._part(op)["db"] if self.fmt == "disk" else self.ctx.db
        return db.areas_desc[area]["offset"]

    def section(self, op):
        if self.fmt == "disk":
            secs = self._part(op)["sections"]
            i = int(op.get("section", 0))
            if i not in secs:
                raise ScenarioError("section %d holds nothing" % i)
            return self.out, secs[i].base, secs[i]
        try:
            sec = self.ctx.sections[int(op.get("file", 0))]
        except IndexError:
            raise ScenarioError("no section file %r" % op.get("file"))
        return sec.path, 0, sec

    def identifier(self):
        if self.fmt != "disk":
            raise ScenarioError("a backup folder has no section identifier")
        return self.out, self.ctx.probe

    def frame(self, op):
        ch = self.ctx.channels[int(op.get("channel", 0))]["raw"]
        frames = sorted((r for r in self.ctx.frames
                         if r.meta["channel_raw"] == ch and r.complete),
                        key=lambda r: (r.meta["time"], r.meta["kind"]))
        rec = frames[int(op.get("frame", 0))]
        sec = rec.section
        path = getattr(sec, "path", self.out)
        return path, sec.base + (sec.geo.first_data + rec.block) * \
            sec.geo.block_size + rec.offset

    def file(self, op):
        if self.fmt == "disk":
            return self.out
        f = op.get("file", "RecordDB.dat")
        if isinstance(f, int):
            return self.ctx.sections[f].path
        return os.path.join(self.out, f)


# ------------------------------------------------------------------ truth

def frame_truth(ctx, rec):
    m = rec.meta
    raw = rec.raw
    ext_len = L.EXT_SIZE if m["key"] else 0
    payload = raw[L.FRAME_MIN + ext_len:]
    t = {"time": m["time"], "seconds": L.filetime_to_unix(m["time"]),
         "kind": m["kind"], "key": bool(m["key"]),
         "special": bool(m["special"]), "frame_length": rec.length,
         "payload_length": len(payload), "payload_sha256": sha256(payload),
         "frame_sha256": sha256(raw), "recording": m["recording"]}
    for k in ("clip_frame", "clip", "audio_index", "filler", "padded",
              "head_in_block"):
        if k in m:
            t[k] = m[k]
    sec = rec.section
    if sec is not None:
        t["section"] = sec.index
        if getattr(sec, "name", None):
            t["file"] = sec.name
        if hasattr(sec, "partition"):
            t["partition"] = sec.partition
        t["block"] = rec.block
        t["offset"] = rec.offset
        t["byte_offset"] = sec.base + (sec.geo.first_data + rec.block) * \
            sec.geo.block_size + rec.offset
        t["blocks"] = rec.blocks_touched
        if len(rec.sections) > 1:
            t["continued_in_section"] = rec.sections[-1].index
    return t


def truth(ctx, kind, out, *, repaired=False, db_desc=None, sections=None):
    chans = []
    for ch in ctx.channels:
        chans.append({"guid": L.guid_text(ch["raw"]), "name": ch["name"],
                      "ip": ch["ip"], "port": ch["port"],
                      "colour": ch["colour"]})
    records = {c["guid"]: [] for c in chans}
    for info in ctx.infos:
        g = L.guid_text(ctx.channels[info["channel"]]["raw"])
        r = {"recording": info["recording"], "start": info["start"],
             "end": info["end"], "type": info["type"], "kind": info["kind"],
             "clip": info["clip"], "frames": info["frames"],
             "audio": info["audio"]}
        if info.get("open_at_power_loss"):
            r["open_at_power_loss"] = True
        records[g].append(r)
    frames = {c["guid"]: [] for c in chans}
    cut = {c["guid"]: [] for c in chans}
    for rec in ctx.frames:
        g = L.guid_text(rec.meta["channel_raw"])
        if rec.complete:
            frames[g].append(frame_truth(ctx, rec))
        elif rec.blocks_written:
            cut[g].append(frame_truth(ctx, rec))
    for g in frames:
        frames[g].sort(key=lambda f: (f["time"], f["kind"]))
    doc = {
        "scenario": ctx.sc["name"], "format": kind,
        "path": os.path.abspath(out), "repaired": repaired,
        "block_size": ctx.block_size, "keyframe_density": ctx.density,
        "channels": chans, "records": records,
        "clips": {n: c.describe() for n, c in ctx.clips.items()},
        "frames": frames,
    }
    if any(cut.values()):
        doc["cut_frames"] = cut
    if db_desc is not None:
        doc["database"] = db_desc
    if sections is not None:
        doc["sections"] = sections
    return doc


def describe_db(db):
    d = db.describe()
    for lst in d.values():
        for item in lst:
            item["channel"] = L.guid_text(item["channel"])
    return d


def describe_sections(secs):
    out = []
    for sec in secs:
        h = dict(sec.header)
        h["section_guid"] = L.guid_text(h["section_guid"])
        d = {"index": sec.index, "header": h, "geometry": sec.geo.as_dict(),
             "index_entries": len(sec.entries)}
        if getattr(sec, "name", None):
            d["file"] = sec.name
        if hasattr(sec, "partition"):
            d["partition"] = sec.partition
        out.append(d)
    return out


def save_json(path, doc):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=1, sort_keys=False)
        f.write("\n")


def make(sc, out, *, cache=None, write_truth=True):
    """Builds the scenario into out; returns the list of paths made."""
    ctx = Context(sc, cache)
    fmt = sc.get("format", "disk")
    made = [out]
    if fmt == "disk":
        if os.path.isdir(out):
            raise ScenarioError("%s is a directory" % out)
        parts = build_disk(ctx, out)
        secs = [s for p in parts for _i, s in sorted(p["sections"].items())]
        open_ids = {(s.partition, s.index) for p in parts for s in p["open"]}
        sdesc = describe_sections(secs)
        for d in sdesc:
            if (d["partition"], d["index"]) in open_ids:
                # on disk the tables are those of the layout
                d["open_at_power_loss"] = True
                d["header"].update(state=L.STATE_OPEN, used_blocks=0,
                                   index_entries=0, first_time=0xFFFFFFFF,
                                   last_time=0)
                d["index_entries"] = 0
        dbs = {p["index"]: describe_db(p["db"]) for p in parts}
        doc = truth(ctx, "disk", out, db_desc=dbs, sections=sdesc)
        doc["probe_offset"] = ctx.probe
        doc["partitions"] = [{"index": p["index"],
                              "info_offset": p["info_offset"],
                              "first_section": p["db"].first_section,
                              "section_length": p["section_length"],
                              "last_section_length": p["last_length"],
                              "sections": p["count"]} for p in parts]
        twin = None
        if sc.get("power_loss") and sc["power_loss"].get("repaired_twin",
                                                          True):
            twin = out + ".repaired"
            copy_sparse(out, twin)
            rep = repair.repair_image(twin, ctx.block_size, ctx.density)
            made.append(twin)
        corrupt.apply(sc.get("corrupt", []), Locator(ctx, fmt, out))
        if write_truth:
            if sc.get("corrupt"):
                doc["corrupted"] = sc["corrupt"]
            save_json(out + ".truth.json", doc)
            made.append(out + ".truth.json")
            if twin:
                tdoc = truth(ctx, "disk", twin, repaired=True,
                             db_desc=rep["databases"],
                             sections=rep["sections"])
                tdoc["probe_offset"] = ctx.probe
                tdoc["partitions"] = doc["partitions"]
                save_json(twin + ".truth.json", tdoc)
                made.append(twin + ".truth.json")
    elif fmt == "backup":
        secs = build_backup(ctx, out)
        corrupt.apply(sc.get("corrupt", []), Locator(ctx, fmt, out))
        if write_truth:
            doc = truth(ctx, "backup", out, db_desc=describe_db(ctx.db),
                        sections=describe_sections(secs))
            doc["recinfo"] = bool(sc.get("recinfo", True))
            if sc.get("corrupt"):
                doc["corrupted"] = sc["corrupt"]
            save_json(out + ".truth.json", doc)
            made.append(out + ".truth.json")
    else:
        raise ScenarioError("format must be 'disk' or 'backup'")
    return made
