"""Command line: make fixtures from scenarios, dump images and folders."""

import argparse
import json
import os
import sys

from . import build, dump, frames, pictures, repair
from .clips import ClipError
from .corrupt import CorruptError
from . import layout as L
from .scenario import ScenarioError, load

SCENARIO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "scenarios")


def resolve_scenario(name):
    if os.path.exists(name):
        return name
    for cand in (os.path.join(SCENARIO_DIR, name),
                 os.path.join(SCENARIO_DIR, name + ".json")):
        if os.path.exists(cand):
            return cand
    raise ScenarioError("no scenario %r" % name)


def cmd_make(args):
    sc = load(resolve_scenario(args.scenario))
    made = build.make(sc, args.out, cache=args.cache,
                      write_truth=not args.no_truth)
    for path in made:
        print(path)
    return 0


def cmd_dump(args):
    doc = dump.dump(args.path, block_size=args.block_size,
                    frames=not args.no_frames, max_frames=args.max_frames,
                    section_length=args.section_length)
    text = json.dumps(doc, indent=1)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text + "\n")
    else:
        sys.stdout.write(text + "\n")
    return 0


def cmd_repair(args):
    doc = repair.repair_image(args.image, args.block_size,
                              args.keyframe_density)
    print(json.dumps(doc, indent=1))
    return 0


def cmd_frames(args):
    seq = frames.make_stream(
        channel=L.guid(args.channel), start=args.start,
        clip={"size": args.size, "rate": args.rate, "seconds": args.seconds,
              "gop": args.gop, "noise": args.noise},
        audio=args.audio, frames=args.frames, audio_first=args.audio_first,
        cache=args.cache)
    frames.write_stream(args.out, seq)
    print(len(seq))
    return 0


def cmd_picture_file(args):
    length = pictures.make_file(args.out, data_blocks=args.data_blocks,
                                index_blocks=args.index_blocks,
                                base=args.base, state=args.state)
    print(length)
    return 0


def cmd_dump_pictures(args):
    doc = pictures.dump_file(args.path, base=args.base, length=args.length)
    sys.stdout.write(json.dumps(doc, indent=1) + "\n")
    return 0


def cmd_list(_args):
    for name in sorted(os.listdir(SCENARIO_DIR)):
        if name.endswith(".json"):
            print(name[:-5])
    return 0


def main(argv=None):
    p = argparse.ArgumentParser(prog="avpfmt", description=__doc__)
    sub = p.add_subparsers(dest="command", required=True)
    m = sub.add_parser("make", help="build a disk image or backup folder")
    m.add_argument("scenario", help="scenario file, or the name of a ready "
                   "scenario")
    m.add_argument("out", help="image file or backup folder to create")
    m.add_argument("--cache", help="clip cache directory")
    m.add_argument("--no-truth", action="store_true",
                   help="do not write OUT.truth.json")
    m.set_defaults(func=cmd_make)
    d = sub.add_parser("dump", help="print what an image or folder holds")
    d.add_argument("path")
    d.add_argument("-o", "--output")
    d.add_argument("--block-size", type=int, default=L.DEFAULT_BLOCK_SIZE)
    d.add_argument("--no-frames", action="store_true")
    d.add_argument("--max-frames", type=int, default=1_000_000,
                   help="stop listing frames of a section after this many")
    d.add_argument("--section-length", type=int,
                   default=L.BACKUP_SECTION_LENGTH,
                   help="layout length of a backup folder's section files")
    d.set_defaults(func=cmd_dump)
    r = sub.add_parser("repair", help="repair the open sections of an image "
                       "in place")
    r.add_argument("image")
    r.add_argument("--block-size", type=int, default=L.DEFAULT_BLOCK_SIZE)
    r.add_argument("--keyframe-density", type=int,
                   default=L.DEFAULT_KEYFRAME_DENSITY)
    r.set_defaults(func=cmd_repair)
    f = sub.add_parser("frames", help="write a channel's frames one after "
                       "the other into a file")
    f.add_argument("out")
    f.add_argument("--channel", required=True, help="channel GUID text")
    f.add_argument("--start", type=int, required=True,
                   help="time of the first frame, seconds since 1970")
    f.add_argument("--size", default="176x144")
    f.add_argument("--rate", type=int, default=25)
    f.add_argument("--seconds", type=int, default=2)
    f.add_argument("--gop", type=int, default=25)
    f.add_argument("--noise", type=int, default=0)
    f.add_argument("--frames", type=int)
    f.add_argument("--audio", action="store_true",
                   help="G.711 A-law sound frames at the video times")
    f.add_argument("--audio-first", action="store_true",
                   help="each sound frame before the video frame of its time")
    f.add_argument("--cache", help="clip cache directory")
    f.set_defaults(func=cmd_frames)
    pf = sub.add_parser("picture-file", help="format an empty picture file")
    pf.add_argument("out")
    pf.add_argument("--data-blocks", type=int, required=True)
    pf.add_argument("--index-blocks", type=int, default=1)
    pf.add_argument("--base", type=int, default=0)
    pf.add_argument("--state", type=int, default=0)
    pf.set_defaults(func=cmd_picture_file)
    dp = sub.add_parser("dump-pictures", help="print what a picture file "
                        "holds")
    dp.add_argument("path")
    dp.add_argument("--base", type=int, default=0)
    dp.add_argument("--length", type=int,
                    help="the length recorded for the file (default: the "
                    "header's)")
    dp.set_defaults(func=cmd_dump_pictures)
    ls = sub.add_parser("list", help="list the ready scenarios")
    ls.set_defaults(func=cmd_list)
    args = p.parse_args(argv)
    try:
        return args.func(args)
    except (ScenarioError, ClipError, CorruptError, ValueError, KeyError,
            OSError) as e:
        print("avpfmt: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
