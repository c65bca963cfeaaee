"""The commit-subject check (tools/check_commit_subjects.py) on a repository
of its own: subjects of 72 characters pass and of 73 fail, counted in
characters, not bytes; commits before the named one and merges are not
checked; a clone without that commit checks its newest commit alone."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from required import require  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
CHECK = os.path.join(ROOT, "tools", "check_commit_subjects.py")
ENV = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
           GIT_COMMITTER_EMAIL="t@t")


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], capture_output=True, text=True, check=True,
                          env=ENV).stdout.strip()


def commit(repo, subject, body="Why it changed."):
    git(repo, "commit", "-q", "--allow-empty", "-m", subject, "-m", body)
    return git(repo, "rev-parse", "HEAD")


def check(repo, since):
    run = subprocess.run([sys.executable, CHECK, "--repo", repo, "--since", since], capture_output=True,
                         text=True)
    return run.returncode, run.stdout


class CommitSubjects(unittest.TestCase):
    def setUp(self):
        require("commit_subjects_selftest", "git")
        self.tmp = tempfile.TemporaryDirectory()
        self.repo = self.tmp.name
        git(self.repo, "init", "-q", "-b", "main")
        # Too long, but older than the rule.
        self.base = commit(self.repo, "x" * 90)

    def tearDown(self):
        self.tmp.cleanup()

    def test_the_limit_is_72_characters(self):
        cases = [("71 characters", "a" * 71, 0), ("72 characters", "a" * 72, 0),
                 ("73 characters", "a" * 73, 1),
                 # 72 characters, more than 72 bytes in UTF-8.
                 ("72 characters, 144 bytes", "é" * 72, 0), ("73 characters, wide", "é" * 73, 1)]
        for name, subject, status in cases:
            with self.subTest(name):
                git(self.repo, "reset", "-q", "--hard", self.base)
                commit(self.repo, subject)
                got, out = check(self.repo, self.base)
                self.assertEqual(got, status, out)
                if status:
                    self.assertIn("subject of %d characters" % len(subject), out)

    def test_a_long_subject_among_others_is_named_and_merges_are_skipped(self):
        commit(self.repo, "short")
        bad = commit(self.repo, "b" * 80)
        commit(self.repo, "short again")
        git(self.repo, "checkout", "-q", "-b", "side", self.base)
        commit(self.repo, "side")
        git(self.repo, "checkout", "-q", "main")
        git(self.repo, "merge", "-q", "--no-ff", "-m", "m" * 100, "side")
        got, out = check(self.repo, self.base)
        self.assertEqual(got, 1)
        self.assertEqual(out.splitlines(), [bad[:7] + ": subject of 80 characters (at most 72): " + "b" * 80])

    def test_without_the_named_commit_only_the_newest_is_checked(self):
        commit(self.repo, "c" * 80)
        commit(self.repo, "short")
        self.assertEqual(check(self.repo, "0" * 40)[0], 0)
        commit(self.repo, "d" * 73)
        self.assertEqual(check(self.repo, "0" * 40)[0], 1)

    def test_the_projects_own_commits_keep_the_rule(self):
        since = os.environ.get("KIVO_SUBJECTS_SINCE")
        if not since:
            self.skipTest("KIVO_SUBJECTS_SINCE is not set")
        got, out = check(ROOT, since)
        self.assertEqual(got, 0, out)


if __name__ == "__main__":
    unittest.main()
