#!/usr/bin/env python3
"""Checks that no report names a bare number as its place.

  check_report_ids.py [--src DIR]

`CShareManager::ReportAssert(source, text, place)` takes either a source
line (__LINE__, or a line handed down by a caller) or the fixed id of a
report that the recorder's own records give, written `ReportId(N)`. A
bare number could be either and reads as a line of our sources that it is
not. Exits 1 listing each call whose place is a number literal as
FILE:LINE: CALL.
"""
import argparse
import os
import re
import sys

ROOT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CALL = re.compile(r"\bReportAssert\s*\(")
NUMBER = re.compile(r"^[-+]?(0[xX][0-9a-fA-F]+|\d+)[uUlL]*$")
SOURCES = (".cpp", ".h")


def arguments(text, start):
    """The top-level arguments of the call whose '(' is at start, and
    where the call ends; None for a call cut off."""
    depth, args, begin, i = 0, [], start + 1, start
    quote = None
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[begin:i].strip())
                return args, i
        elif c == "," and depth == 1:
            args.append(text[begin:i].strip())
            begin = i + 1
        i += 1
    return None


def bare_numbers(text):
    """(line, call) of each ReportAssert call in text whose last argument
    is a number literal."""
    found = []
    for m in CALL.finditer(text):
        parsed = arguments(text, m.end() - 1)
        if parsed and len(parsed[0]) == 3 and NUMBER.match(parsed[0][2]):
            line = text.count("\n", 0, m.start()) + 1
            found.append((line, " ".join(text[m.start():parsed[1] + 1].split())))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--src", default=os.path.join(ROOT_DIR, "src"))
    args = parser.parse_args()
    failures = []
    for folder, _, files in sorted(os.walk(args.src)):
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for line, call in bare_numbers(text):
                failures.append("%s:%d: %s" % (os.path.relpath(path, args.src), line, call))
    for failure in failures:
        print(failure)
    if failures:
        print("%d reports name a bare number: write ReportId(N) for a fixed id, __LINE__ for a line"
              % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
