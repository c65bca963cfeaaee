"""The check that CTest runs every test once (tools/check_test_entries.py):
the build tree's own entries cover its programs' tests; a test no entry
takes, a test two entries take and an entry that takes nothing are each
named, and a tree with such a fault fails the check; a suite's entry
takes its suite's tests only."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import check_test_entries as entries  # noqa: E402

LISTING = """Running main() from test_main.cpp
Cfg.
  Packs
  Unpacks
CfgOne.
  Alone
Shards/Table.  # TypeParam = int
  Rows/0  # GetParam() = 0
  Rows/1  # GetParam() = 1
"""
TESTS = ["Cfg.Packs", "Cfg.Unpacks", "CfgOne.Alone", "Shards/Table.Rows/0", "Shards/Table.Rows/1"]
COVER = ["Cfg.*", "CfgOne.Alone", "Shards/Table.Rows/0", "Shards/Table.Rows/1"]


class TestEntries(unittest.TestCase):
    def test_listing_gives_full_names_without_comments(self):
        self.assertEqual(entries.listed_tests(LISTING), TESTS)

    def test_faults_of_a_cover(self):
        cases = [
            ("the registration's cover", COVER, []),
            ("a shard left out", COVER[:-1], ["Shards/Table.Rows/1: taken by 0"]),
            ("a test also alone", COVER + ["Cfg.Packs"], ["Cfg.Packs: taken by 2"]),
            # "Cfg.*" does not take CfgOne's test, so it is left without one.
            ("a suite whose name begins another's", ["Cfg.*"] + COVER[2:], ["CfgOne.Alone: taken by 0"]),
            ("an entry of no test", COVER + ["Gone.*"], ["entry Gone.* takes no test"]),
        ]
        for what, cover, expected in cases:
            with self.subTest(what):
                found = entries.faults(TESTS, cover)
                self.assertEqual(len(found), len(expected), found)
                for fault, start in zip(found, expected):
                    self.assertTrue(fault.startswith(start), fault)

    def test_a_tree_that_leaves_a_test_out_fails(self):
        """A CTest tree of one fake program whose entries leave a shard out."""
        with tempfile.TemporaryDirectory() as tree:
            os.mkdir(os.path.join(tree, "bin"))
            program = os.path.join(tree, "bin", "test_fake")
            with open(program, "w") as f:
                f.write("#!/bin/sh\ncat <<'END'\n" + LISTING + "END\n")
            os.chmod(program, 0o755)
            with open(os.path.join(tree, "CTestTestfile.cmake"), "w") as f:
                for n, entry in enumerate(COVER[:-1]):
                    f.write(f"add_test(e{n} {program} --gtest_filter={entry})\n")
            run = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "check_test_entries.py"), tree],
                                 capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("Shards/Table.Rows/1: taken by 0", run.stdout)

    def test_the_build_tree_runs_every_test_once(self):
        build = os.environ.get("KIVO_BINARY_DIR")
        if not build:
            self.skipTest("KIVO_BINARY_DIR names no build tree")
        run = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "check_test_entries.py"), build],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("every test taken once", run.stdout)


if __name__ == "__main__":
    unittest.main()
