#!/usr/bin/env python3
"""Writes H.264 packets that carry one frame as two separately coded fields,
the way some standard-definition recorders send them.

The source is raw yuv420p (width x height, frames cycled to --frames, so a
single picture gives a still scene). Its top fields and bottom fields are
coded with ffmpeg (libx264) as pictures of width x height/2, and each frame
becomes one packet holding the top-field access unit and then the
bottom-field access unit. --mark chooses how the second field is coded:

  none      both fields in one stream, fields alternating (fields.h264)
  separate  an own stream (bottom.h264); packet begins with 00 00 00 01 66 00 04 25
  shifted   an own stream whose pictures start 7 luma and 4 chroma rows
            above the field; packet begins with 00 00 00 01 66 00 08 25

The packets file is a sequence of 4-byte little-endian lengths, each
followed by its packet. The field streams stay in --workdir.
"""
import argparse
import os
import subprocess
import sys

SEPARATE_MARK = bytes.fromhex('00000001 66000425 112233 80'.replace(' ', ''))
SHIFTED_MARK = bytes.fromhex('00000001 66000825 11223344556677 80'.replace(' ', ''))
AUD = b'\x00\x00\x00\x01\x09'


def read_frames(path, width, height):
    size = width * height * 3 // 2
    data = open(path, 'rb').read()
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def planes(frame, width, height):
    y = frame[:width * height]
    u = frame[width * height:width * height * 5 // 4]
    v = frame[width * height * 5 // 4:]
    return y, u, v


def rows(plane, width):
    return [plane[i:i + width] for i in range(0, len(plane), width)]


def field(frame, width, height, parity):
    """One field as a yuv420p picture of width x height/2: every other luma
    row, and every other chroma row."""
    y, u, v = planes(frame, width, height)
    return [rows(y, width)[parity::2], rows(u, width // 2)[parity::2], rows(v, width // 2)[parity::2]]


def shift(picture, luma_rows, luma_top=7, chroma_top=4):
    """Moves the field down inside a taller picture, repeating edge rows."""
    y, u, v = picture
    out = []
    for plane, top, total in ((y, luma_top, luma_rows), (u, chroma_top, luma_rows // 2),
                              (v, chroma_top, luma_rows // 2)):
        tall = [plane[0]] * top + plane
        tall = (tall + [tall[-1]] * total)[:total]
        out.append(tall)
    return out


def crop(picture, width):
    y, u, v = picture
    return [[r[:width] for r in y], [r[:width // 2] for r in u], [r[:width // 2] for r in v]]


def encode(pictures, width, height, path):
    raw = path + '.yuv'
    with open(raw, 'wb') as out:
        for picture in pictures:
            for plane in picture:
                out.write(b''.join(plane))
    subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'yuv420p',
                    '-s', '%dx%d' % (width, height), '-r', '25', '-i', raw, '-c:v', 'libx264', '-preset',
                    'veryfast', '-crf', '16', '-bf', '0', '-g', '50', '-x264-params', 'aud=1:log=-1', '-f', 'h264',
                    path], check=True)
    os.remove(raw)
    return access_units(open(path, 'rb').read())


def access_units(stream):
    starts = []
    at = stream.find(AUD)
    while at >= 0:
        starts.append(at)
        at = stream.find(AUD, at + 1)
    return [stream[a:b] for a, b in zip(starts, starts[1:] + [len(stream)])]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--source', required=True)
    parser.add_argument('--width', type=int, required=True)
    parser.add_argument('--height', type=int, required=True)
    parser.add_argument('--frames', type=int, default=6)
    parser.add_argument('--mark', choices=['none', 'separate', 'shifted'], default='separate')
    parser.add_argument('--second-rows', type=int, help='rows of the shifted pictures (default height/2 + 8)')
    parser.add_argument('--second-width', type=int, help='width of the second field pictures (default width)')
    parser.add_argument('--workdir', default='.')
    parser.add_argument('--out', required=True)
    args = parser.parse_args()

    width, height = args.width, args.height
    source = read_frames(args.source, width, height)
    if not source:
        sys.exit('no frame in ' + args.source)
    frames = [source[i % len(source)] for i in range(args.frames)]
    tops = [field(f, width, height, 0) for f in frames]
    bottoms = [field(f, width, height, 1) for f in frames]
    second_width = args.second_width or width
    if second_width != width:
        bottoms = [crop(b, second_width) for b in bottoms]
    work = args.workdir

    packets = []
    if args.mark == 'none':
        units = encode([p for pair in zip(tops, bottoms) for p in pair], width, height // 2,
                       os.path.join(work, 'fields.h264'))
        packets = [units[2 * i] + units[2 * i + 1] for i in range(len(frames))]
    else:
        second_rows = height // 2
        if args.mark == 'shifted':
            second_rows = args.second_rows or height // 2 + 8
            bottoms = [shift(b, second_rows) for b in bottoms]
        top_units = encode(tops, width, height // 2, os.path.join(work, 'top.h264'))
        bottom_units = encode(bottoms, second_width, second_rows, os.path.join(work, 'bottom.h264'))
        mark = SEPARATE_MARK if args.mark == 'separate' else SHIFTED_MARK
        # The mark takes the place of the first field's delimiter.
        packets = [mark + t[6:] + b for t, b in zip(top_units, bottom_units)]

    with open(args.out, 'wb') as out:
        for packet in packets:
            out.write(len(packet).to_bytes(4, 'little'))
            out.write(packet)


if __name__ == '__main__':
    main()
