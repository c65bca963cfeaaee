#!/usr/bin/env python3
"""Writes reference configuration packs, byte by byte, to standard output.

An independent packer for the tests of libcfgpack: it lays the records and
the packed form out from the written format description with `struct`, so a
layout mistake on the C++ side shows up as a byte difference.

    cfgpack_golden.py startup    the program's own server pack
    cfgpack_golden.py channels   three IP channels added under that server
    cfgpack_golden.py records    one block of every record kind
"""
import struct
import sys

# Block types and ops.
DEVICE, CHANNEL, IPCHANNEL, AREA, SERVER, ALARMOUT, SENSOR = 513, 514, 515, 518, 519, 520, 521
AREA_MEMBER, RELATION, LINK, LINK_B = 522, 524, 526, 771
ADD, DELETE, MODIFY = 2, 3, 4

# Record layouts, little-endian, field by field ('x' runs are zero bytes).
LAYOUTS = {
    # guid name address text1 text2 type port options(3) option flags pad append value reserved
    DEVICE: ("<16s256s64s64s64siH3sBBx1536si32x", 2048),
    # guid parent 8 pad option 7 pad name append number 2 pad flags
    CHANNEL: ("<16s16s8xB7x256s1536sB2xB", 1844),
    # guid 8 pad option 7 pad name append value number pad flags option ip text1 text2 type port sensors alarms
    IPCHANNEL: ("<16s8xB7x256s1536siHxBi64s64s64siHBB", 2036),
    AREA: ("<16s256s", 272),
    # guid name ip text1 text2 kind address address2 port option flags
    SERVER: ("<16s256s64s64s64si800s800sHBB", 2072),
    # guid name parent 4 pad index 3 pad value
    ALARMOUT: ("<16s256s16s4xB3xi", 300),
    # guid name parent 4 pad index option 2 pad mode
    SENSOR: ("<16s256s16s4xBB2xi", 300),
    "relation": ("<16si16si", 40),
    LINK: ("<16s16s16s", 48),
}


def guid(data1, data2=0, data3=0, data4=b"\0" * 8):
    return struct.pack("<IHH8s", data1, data2, data3, bytes(data4))


def text(value, size):
    raw = value.encode("utf-8")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def sanitise(name):
    return "".join("_" if c in '\\/:*?"<>|' else c for c in name)


def record(kind, *fields):
    fmt, size = LAYOUTS[kind]
    out = struct.pack(fmt, *fields)
    assert len(out) == size, (kind, len(out))
    return out


def block(btype, op, items):
    item_size = len(items[0])
    head = struct.pack("<IHHIII", btype, len(items), op, item_size, item_size * len(items), 0)
    return head, b"".join(items)


def pack(blocks):
    heads = b"".join(h for h, _ in blocks)
    data = b"".join(d for _, d in blocks)
    return struct.pack("<III", 12, len(blocks), 3) + heads + data


NULL = b"\0" * 16
SERVER_GUID = guid(0x6C1E0A52, 0x93D4, 0x4B7F, b"\x8e\x21\x5d\x3c\x9a\x7b\x0f\x14")
HOST_KIND = 5121


def server_record():
    return record(SERVER, SERVER_GUID, text("NVexa", 256), text("", 64), text("", 64), text("", 64),
                  HOST_KIND, text("", 800), text("", 800), 0, 0, 0)


def startup():
    return pack([block(SERVER, ADD, [server_record()])])


CHANNELS = [  # (Data1, name, ip, port)
    (1, "Camera 01", "127.0.0.1", 8001),
    (2, 'Lobby/Door:1*?"<>|\\', "127.0.0.2", 8002),
    (3, "\u901a\u9053 3", "192.168.1.30", 65535),
]


def channel_guid_text(data1):
    return "{%08X-0000-0000-0000-000000000000}" % data1


def channels():
    blocks = []
    for data1, name, ip, port in CHANNELS:
        append = "<chlNoFunc>%s</chlNoFunc>\n" % channel_guid_text(0x100 + data1)
        chan = record(IPCHANNEL, guid(data1), 0, text(sanitise(name), 256), text(append, 1536), 0, 0, 0, 0,
                      text(ip, 64), text("", 64), text("", 64), 259, port, 0, 0)
        blocks.append(block(IPCHANNEL, ADD, [chan]))
        blocks.append(block(RELATION, ADD, [record("relation", SERVER_GUID, HOST_KIND, guid(data1), 130)]))
        blocks.append(block(LINK, ADD, [record(LINK, NULL, guid(data1), NULL)]))
    return pack(blocks)


def records():
    dev, chan, area = guid(0xD0000001, 1, 2, b"ABCDEFGH"), guid(0xC0000002), guid(0xA0000003)
    alarm, sensor, other = guid(0xE0000004), guid(0xF0000005), guid(0x0B000006)
    blocks = [
        block(DEVICE, MODIFY, [record(DEVICE, dev, text("Hall", 256), text("10.0.0.9", 64), text("t1", 64),
                                      text("t2", 64), 260, 37777, b"\x01\x02\x03", 4, 0x81,
                                      text("<model>X</model>", 1536), -7)]),
        block(CHANNEL, ADD, [record(CHANNEL, chan, dev, 5, text("Camera 01", 256),
                                    text('<win idx="2"/>', 1536), 7, 255)]),
        block(IPCHANNEL, DELETE, [record(IPCHANNEL, other, 9, text("IP 1", 256), text("", 1536), 11, 12, 255, 13,
                                         text("1.2.3.4", 64), text("a", 64), text("b", 64), 259, 554, 2, 1)]),
        block(AREA, DELETE, [record(AREA, area, text("Floor 1", 256))]),
        block(SERVER, MODIFY, [record(SERVER, SERVER_GUID, text("NVexa", 256), text("10.1.1.1", 64),
                                      text("x", 64), text("y", 64), 33, text("host.example", 800),
                                      text("backup.example", 800), 6036, 1, 0x03)]),
        block(ALARMOUT, ADD, [record(ALARMOUT, alarm, text("Siren", 256), dev, 2, 9)]),
        block(SENSOR, ADD, [record(SENSOR, sensor, text("Door", 256), dev, 1, 1, 1)]),
        block(AREA_MEMBER, ADD, [record("relation", NULL, 131, chan, 129)]),
        block(LINK_B, DELETE, [record("relation", chan, 129, other, 0)]),
        block(LINK, DELETE, [record(LINK, NULL, chan, other)]),
        block(RELATION, DELETE, [record("relation", chan, 129, other, role) for role in (0, 4, 8)]),
    ]
    return pack(blocks)


def main():
    scenarios = {"startup": startup, "channels": channels, "records": records}
    if len(sys.argv) != 2 or sys.argv[1] not in scenarios:
        sys.stderr.write("usage: cfgpack_golden.py {%s}\n" % ",".join(scenarios))
        return 2
    sys.stdout.buffer.write(scenarios[sys.argv[1]]())
    return 0


if __name__ == "__main__":
    sys.exit(main())
