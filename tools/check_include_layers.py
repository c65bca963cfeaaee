#!/usr/bin/env python3
"""Checks that the includes of the layered folders point down only.

  check_include_layers.py [--src DIR]

Each checked tree (below) lists its folders from the bottom up; folders on
one floor may include each other. A file may include a header of its own
floor or of a floor below, never of a floor above. The program's entry
(main, WinMain, the services it starts and the paths of its command line)
wires every layer and may include any; so do the storage engine's
exported calls. A private header is included only
by its own files and the entry: the main frame's header by the main
window's files (panels and dialogs know it through the shell's
MainWindowHost). Exits 1 listing each include that climbs as
TREE/FILE:LINE: INCLUDE (FLOOR -> FLOOR).
"""
import argparse
import os
import re
import sys

ROOT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Tree -> floors from the bottom up, and the files that may include any floor.
TREES = {
    "interface": {
        "floors": [["links"], ["shell"], ["controls"], ["windows", "dialogs"]],
        "top": {"shell/main.cpp", "shell/win_main.cpp", "shell/program_services.cpp", "shell/start_paths.cpp"},
        # Private header -> the files besides the entry that may include it.
        "private": {
            "windows/main_frame.h": {"windows/main_frame.cpp", "windows/main_frame_exit.cpp",
                                     "windows/main_frame_slots.cpp", "windows/main_window_procedure.cpp",
                                     "windows/shell_routes.cpp"},
        },
    },
    "avpstore": {
        "floors": [["base"], ["format"], ["io"], ["db"], ["read", "record"], ["search", "backup"], ["picture"],
                   ["engine"]],
        # The exported calls reach the store manager that serves them.
        "top": {"engine/avpstore_exports.cpp", "record/avpstore_record_exports.cpp", "backup/backup_exports.cpp"},
    },
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(tree, folder):
    for i, floor in enumerate(TREES[tree]["floors"]):
        if folder in floor:
            return i
    return None


def climbs(src, tree):
    """Yields (file, line, include, reason) for every include that climbs or
    every file outside the tree's folders."""
    base = os.path.join(src, tree)
    for dirpath, _, names in sorted(os.walk(base)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), base).replace(os.sep, "/")
            folder = rel.split("/")[0] if "/" in rel else ""
            own = floor_of(tree, folder)
            if own is None:
                yield rel, 0, "", "in no floor of %s" % tree
                continue
            if rel in TREES[tree]["top"]:
                continue
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                for number, text in enumerate(f, 1):
                    m = INCLUDE.match(text)
                    if not m or not m.group(1).startswith(tree + "/"):
                        continue
                    parts = m.group(1).split("/")
                    target = parts[1] if len(parts) > 2 else ""
                    to = floor_of(tree, target)
                    owners = TREES[tree].get("private", {}).get("/".join(parts[1:]))
                    if to is None:
                        yield rel, number, m.group(1), "a folder in no floor"
                    elif to > own:
                        yield rel, number, m.group(1), "%s -> %s" % (folder, target)
                    elif owners is not None and rel not in owners:
                        yield rel, number, m.group(1), "private to %s" % ", ".join(sorted(owners))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", default=os.path.join(ROOT_DIR, "src"))
    args = parser.parse_args()
    found = 0
    for tree in TREES:
        for rel, line, include, reason in climbs(args.src, tree):
            print("%s/%s:%d: %s (%s)" % (tree, rel, line, include, reason))
            found += 1
    if found:
        print("%d include(s) climb" % found)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
