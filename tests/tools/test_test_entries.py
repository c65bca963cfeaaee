"""The check that CTest runs every test once (tools/check_test_entries.py):
the build tree's own entries cover its programs' tests; a test no entry
takes, a test two entries take and an entry that takes nothing are each
named; a suite's entry takes its suite's tests only."""

import os
import subprocess
import sys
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
