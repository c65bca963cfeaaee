#!/usr/bin/env python3
"""Walks an AVI file of a data record by hand (no AVI library) and prints
what it finds, one fact a line, for the tests to compare:

    riff_size N / file_size N / hdrl_size N / streams N
    avih F1 .. F14            the 14 words after "avih", 56
    vstrh / astrh F...        the stream headers' fields (frame as 4 values)
    vstrf / astrf F...        BITMAPINFOHEADER / the 18-byte PCM format
    dmlh N / junk N / word2016 N / word2020 N
    movi_at N / movi_size N / movi_data N
    chunk FOURCC OFFSET SIZE  every chunk of movi, offsets from "movi"
    idx FOURCC FLAGS OFFSET SIZE
    error TEXT                a rule of the layout that does not hold
"""

import struct
import sys


def main(path):
    data = open(path, "rb").read()
    out = []
    err = lambda text: out.append("error " + text)  # noqa: E731
    u32 = lambda at: struct.unpack_from("<I", data, at)[0]  # noqa: E731
    tag = lambda at: data[at:at + 4].decode("latin-1")  # noqa: E731

    if tag(0) != "RIFF" or tag(8) != "AVI ":
        err("not RIFF AVI")
    out.append("riff_size %d" % u32(4))
    out.append("file_size %d" % len(data))
    if tag(12) != "LIST" or tag(20) != "hdrl":
        err("hdrl list at 12")
    hdrl = u32(16)
    out.append("hdrl_size %d" % hdrl)
    if tag(24) != "avih" or u32(28) != 56:
        err("avih at 24")
    out.append("avih " + " ".join(str(v) for v in struct.unpack_from("<14I", data, 32)))
    streams = u32(32 + 24)
    out.append("streams %d" % streams)

    at = 88
    for kind in ["v", "a"][:streams]:
        if tag(at) != "LIST" or tag(at + 8) != "strl":
            err("strl list at %d" % at)
        strl_end = at + 8 + u32(at + 4)
        if tag(at + 12) != "strh" or u32(at + 16) != 56:
            err("strh at %d" % (at + 12))
        fields = struct.unpack_from("<4s4sIHHIIIIIIII4h", data, at + 20)
        text = [fields[0].decode("latin-1"), fields[1].hex()] + [str(v) for v in fields[2:]]
        out.append("%sstrh %s" % (kind, " ".join(text)))
        strf = at + 20 + 56
        if tag(strf) != "strf":
            err("strf at %d" % strf)
        size = u32(strf + 4)
        if kind == "v":
            if size != 40:
                err("video strf size %d" % size)
            f = struct.unpack_from("<IiiHH4sIiiII", data, strf + 8)
            out.append("vstrf " + " ".join(str(v) if not isinstance(v, bytes) else v.decode("latin-1")
                                           for v in f))
        else:
            if size != 18:
                err("audio strf size %d" % size)
            out.append("astrf " + " ".join(str(v) for v in struct.unpack_from("<HHIIHHH", data, strf + 8)))
        if strf + 8 + size != strl_end:
            err("strl of %s ends at %d, its strf at %d" % (kind, strl_end, strf + 8 + size))
        at = strl_end

    if tag(at) != "LIST" or u32(at + 4) != 16 or tag(at + 8) != "odml" or tag(at + 12) != "dmlh" \
            or u32(at + 16) != 4:
        err("odml list at %d" % at)
    out.append("dmlh %d" % u32(at + 20))
    at += 24
    if at != 20 + hdrl:
        err("hdrl ends at %d, its lists at %d" % (20 + hdrl, at))
    if tag(at) != "JUNK":
        err("JUNK at %d" % at)
    junk = u32(at + 4)
    out.append("junk %d" % junk)
    filler = bytearray(data[at + 8:at + 8 + junk])
    for word in (2016, 2020):  # the two words inside the JUNK data
        if at + 8 <= word < at + 8 + junk - 3:
            filler[word - (at + 8):word - (at + 8) + 4] = bytes(4)
    if any(filler):
        err("JUNK data is not zero")
    movi = at + 8 + junk
    out.append("word2016 %d" % u32(2016))
    out.append("word2020 %d" % u32(2020))
    out.append("movi_at %d" % movi)
    if tag(movi) != "LIST" or tag(movi + 8) != "movi":
        err("movi list at %d" % movi)
    movi_size = u32(movi + 4)
    out.append("movi_size %d" % movi_size)

    # Chunks follow one another without padding up to the end of the data.
    pos = movi + 12
    end = min(len(data), movi + 8 + movi_size)
    while pos + 8 <= end and tag(pos) in ("00db", "00dc", "01wb"):
        size = u32(pos + 4)
        out.append("chunk %s %d %d" % (tag(pos), pos - (movi + 8), size))
        pos += 8 + size
    length = pos - (movi + 12)
    out.append("movi_data %d" % length)
    if any(data[pos:end]):
        err("bytes between the chunks and the index are not zero")

    idx = movi + 8 + movi_size
    if tag(idx) == "idx1":
        count = u32(idx + 4) // 16
        if idx + 8 + 16 * count != len(data):
            err("idx1 does not end the file")
        for i in range(count):
            fourcc, flags, offset, size = struct.unpack_from("<4sIII", data, idx + 8 + 16 * i)
            out.append("idx %s %d %d %d" % (fourcc.decode("latin-1"), flags, offset, size))
    else:
        out.append("no_idx1")
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
