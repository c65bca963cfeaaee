#!/usr/bin/env python3
"""Checks that CTest runs every GoogleTest test of a build tree once.

CTest runs our test programs a suite at a time (cmake/KivoTestSuites.cmake):
an entry's --gtest_filter names a suite ("Suite.*") or one test. A test no
entry's filter takes would never run and nobody would notice, so each test
that a program lists must be taken by exactly one of its entries, and each
entry must take a test.

Usage: check_test_entries.py BUILD_DIR
"""
import json
import os
import subprocess
import sys


def listed_tests(listing):
    """Full test names from a program's --gtest_list_tests output."""
    names, suite = [], None
    for line in listing.splitlines():
        line = line.split("  #", 1)[0].rstrip()
        if line.startswith("  "):
            names.append(suite + "." + line.strip())
        elif line.endswith("."):
            suite = line[:-1]
    return names


def takes(entry_filter, test):
    if entry_filter.endswith(".*"):
        return test.split(".", 1)[0] == entry_filter[:-2]
    return test == entry_filter


def faults(tests, filters):
    """What is wrong with filters as a cover of tests (empty when right)."""
    out = []
    for test in tests:
        taken = [f for f in filters if takes(f, test)]
        if len(taken) != 1:
            out.append(f"{test}: taken by {len(taken)} entries {taken}")
    for f in filters:
        if not any(takes(f, test) for test in tests):
            out.append(f"entry {f} takes no test")
    return out


def entries(build_dir):
    """Program path -> the --gtest_filter of each of its CTest entries."""
    shown = subprocess.run(["ctest", "-N", "--show-only=json-v1"], cwd=build_dir, check=True,
                           capture_output=True, text=True).stdout
    by_program = {}
    for test in json.loads(shown)["tests"]:
        command = test.get("command", [])
        filters = [a[len("--gtest_filter="):] for a in command if a.startswith("--gtest_filter=")]
        if filters:
            by_program.setdefault(os.path.realpath(command[0]), []).extend(filters)
    return by_program


def main(build_dir):
    by_program = entries(build_dir)
    bin_dir = os.path.join(build_dir, "bin")
    programs = sorted(os.path.realpath(os.path.join(bin_dir, name)) for name in os.listdir(bin_dir)
                      if name.startswith("test_") and os.access(os.path.join(bin_dir, name), os.X_OK))
    problems = []
    for program in programs:
        listing = subprocess.run([program, "--gtest_list_tests"], check=True, capture_output=True,
                                 text=True).stdout
        problems += [f"{os.path.basename(program)}: {p}"
                     for p in faults(listed_tests(listing), by_program.get(program, []))]
    for line in problems:
        print(line)
    print(f"{len(programs)} test programs, {sum(len(f) for f in by_program.values())} entries: "
          + ("faults above" if problems else "every test taken once"))
    return 1 if problems or not programs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
