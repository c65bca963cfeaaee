#!/usr/bin/env python3
"""check_commit_subjects.py [--repo DIR] [--since COMMIT]: lists the commits
after COMMIT (merges aside) whose subject is longer than 72 characters and
fails when there is one. The rule holds from the commit named in the test
(tests/tools/CMakeLists.txt) on; older subjects stay as they are. A clone
without that commit (a shallow one) checks its newest commit alone; a tree
that is no git checkout has nothing to check."""

import argparse
import subprocess
import sys

LIMIT = 72


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], capture_output=True, text=True)


def long_subjects(repo, since):
    """(hash, subject) of every commit after since with a subject too long."""
    known = git(repo, "cat-file", "-e", since + "^{commit}").returncode == 0
    span = [since + "..HEAD"] if known else ["-1", "HEAD"]
    out = git(repo, "log", "--no-merges", "--format=%h%x00%s", *span)
    if out.returncode != 0:
        raise RuntimeError(out.stderr.strip())
    found = []
    for line in out.stdout.splitlines():
        commit, _, subject = line.partition("\0")
        if len(subject) > LIMIT:
            found.append((commit, subject))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", default=".")
    parser.add_argument("--since", required=True)
    args = parser.parse_args()
    if git(args.repo, "rev-parse", "--git-dir").returncode != 0:
        print("not a git checkout: no commits to check")
        return 0
    found = long_subjects(args.repo, args.since)
    for commit, subject in found:
        print("%s: subject of %d characters (at most %d): %s" % (commit, len(subject), LIMIT, subject))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
