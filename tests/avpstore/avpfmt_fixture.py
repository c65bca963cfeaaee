#!/usr/bin/env python3
"""Makes a fixture of the format tool once for its content and prints its path.

    avpfmt_fixture.py CACHE NAME [--scenario SPEC] [--dump] [--lines SCRIPT]
                      -- TOOL-ARGS...

The tool runs as `python3 -m tools.avpfmt TOOL-ARGS... --cache CACHE/clips
[SPEC] OUT`, OUT being CACHE/avpfmt/NAME-KEY/NAME; what it writes beside OUT
(the truth, a repaired twin) stays beside it. --dump adds OUT.json (the
tool's dump without frames), --lines OUT.frames (what the Python SCRIPT
prints given OUT.truth.json: the truth as lines a test helper reads).

KEY hashes the tool's sources, this file, TOOL-ARGS, the options, SCRIPT and
the scenario as the tool loads it (its bases merged): a changed scenario or tool
makes a new entry, and every build tree of every checkout finds a made one.
An entry is made in a temporary folder under a lock of its key and renamed
into place, so tests running at once wait for one maker and never see half
a fixture. Tests open copies: opening a disk may write.
"""

import argparse
import fcntl
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(SOURCE, "tools", "avpfmt")
# Entries of another key not used for this long are removed when an entry of
# the same name is made: a changed tool or scenario leaves its old ones.
STALE_SECONDS = 7 * 24 * 3600


def tool_files():
    files = [os.path.abspath(__file__)]
    for folder, dirs, names in os.walk(TOOL):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        files += [os.path.join(folder, n) for n in sorted(names) if n.endswith((".py", ".json"))]
    return files


def content_key(args):
    h = hashlib.sha256()
    for path in tool_files():
        h.update(os.path.relpath(path, SOURCE).encode() + b"\0")
        with open(path, "rb") as f:
            h.update(f.read() + b"\0")
    h.update(json.dumps([args.tool_args, args.dump, bool(args.lines)]).encode())
    if args.lines:
        with open(args.lines, "rb") as f:
            h.update(f.read())
    if args.scenario:
        sys.path.insert(0, SOURCE)
        from tools.avpfmt.cli import resolve_scenario
        from tools.avpfmt.scenario import load
        h.update(json.dumps(load(resolve_scenario(args.scenario)), sort_keys=True).encode())
    return h.hexdigest()[:24]


def make(args, cache, tmp):
    out = os.path.join(tmp, args.name)
    tool = [sys.executable, "-m", "tools.avpfmt"] + args.tool_args + ["--cache", os.path.join(cache, "clips")]
    subprocess.run(tool + ([args.scenario] if args.scenario else []) + [out], cwd=SOURCE, check=True,
                   stdout=subprocess.DEVNULL)
    if args.dump:
        with open(out + ".json", "w", encoding="utf-8") as f:
            subprocess.run([sys.executable, "-m", "tools.avpfmt", "dump", "--no-frames", out], cwd=SOURCE,
                           check=True, stdout=f)
    if args.lines:
        with open(out + ".frames", "w", encoding="utf-8") as f:
            subprocess.run([sys.executable, args.lines, out + ".truth.json"], check=True, stdout=f)


def remove_stale(root, name, keep):
    for entry in os.listdir(root):
        path = os.path.join(root, entry)
        if re.fullmatch(re.escape(name) + "-[0-9a-f]{24}", entry) and entry != keep and \
                time.time() - os.stat(path).st_mtime > STALE_SECONDS:
            shutil.rmtree(path, ignore_errors=True)
            if os.path.exists(path + ".lock"):
                os.unlink(path + ".lock")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("cache")
    p.add_argument("name")
    p.add_argument("--scenario")
    p.add_argument("--dump", action="store_true")
    p.add_argument("--lines")
    p.add_argument("tool_args", nargs="+")
    args = p.parse_args()
    root = os.path.join(args.cache, "avpfmt")
    os.makedirs(root, exist_ok=True)
    entry = "%s-%s" % (args.name, content_key(args))
    final = os.path.join(root, entry)
    if not os.path.isdir(final):
        with open(final + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.isdir(final):
                tmp = tempfile.mkdtemp(prefix=entry + ".", suffix=".tmp", dir=root)
                os.chmod(tmp, 0o755)
                try:
                    make(args, args.cache, tmp)
                    os.rename(tmp, final)
                finally:
                    shutil.rmtree(tmp, ignore_errors=True)
                remove_stale(root, args.name, entry)
    # Marks the entry used, so that it is not taken for a stale one.
    os.utime(final)
    print(os.path.join(final, args.name))


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as e:
        sys.exit("avpfmt_fixture: %s failed (%d)" % (" ".join(e.cmd), e.returncode))
