"""The shared fixtures of the format tool (tests/avpstore/avpfmt_fixture.py):
made once for their content, again when the scenario, a scenario it is
based on or the tool changes, and whole or not at all for makers at once.

Runs on a copy of the script and the tool, so that the tool can change."""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from required import require  # noqa: E402


class CachedFixtures(unittest.TestCase):
    def setUp(self):
        require(self, "ffmpeg")
        self.tmp = tempfile.mkdtemp(prefix="avpfmt-fixture-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.tree = os.path.join(self.tmp, "checkout")
        shutil.copytree(os.path.join(ROOT, "tools", "avpfmt"), os.path.join(self.tree, "tools", "avpfmt"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        os.makedirs(os.path.join(self.tree, "tests", "avpstore"))
        shutil.copy(os.path.join(ROOT, "tests", "avpstore", "avpfmt_fixture.py"),
                    os.path.join(self.tree, "tests", "avpstore"))
        self.cache = os.path.join(self.tmp, "cache")
        os.makedirs(self.cache)
        clips = os.environ.get("AVPFMT_CACHE")
        if clips:
            os.symlink(clips, os.path.join(self.cache, "clips"))
        self.base = os.path.join(self.tmp, "base.json")
        self.write(self.base, {"base": os.path.join(self.tree, "tools", "avpfmt", "scenarios", "backup_2ch.json")})
        self.scenario = os.path.join(self.tmp, "folder.json")
        self.write(self.scenario, {"base": self.base, "seed": "one"})

    @staticmethod
    def write(path, doc):
        with open(path, "w", encoding="utf-8") as f:
            json.dump(doc, f)

    def make(self, *options, name="folder"):
        script = os.path.join(self.tree, "tests", "avpstore", "avpfmt_fixture.py")
        res = subprocess.run([sys.executable, script, self.cache, name, "--scenario", self.scenario, "--dump",
                              *options, "--", "make", "--no-truth"], capture_output=True, text=True)
        return res.returncode, res.stdout.strip(), res.stderr

    def made(self):
        code, path, err = self.make()
        self.assertEqual(code, 0, err)
        self.assertTrue(os.path.isdir(path), path)
        with open(path + ".json", encoding="utf-8") as f:
            return path, f.read()

    def entries(self):
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.cache, "avpfmt", "*"))
                      if not p.endswith(".lock"))

    def test_each_change_makes_a_new_fixture_and_none_makes_it_again(self):
        first, dump = self.made()
        stamp = os.stat(first).st_mtime_ns
        again, _ = self.made()
        self.assertEqual(again, first)
        self.assertEqual(os.stat(again).st_mtime_ns, stamp, "made again for the same content")

        def scenario_changed():
            self.write(self.scenario, {"base": self.base, "seed": "two"})

        def base_changed():
            self.write(self.base, {"base": os.path.join(self.tree, "tools", "avpfmt", "scenarios", "backup_2ch.json"),
                                   "db_created": "2024-02-01 00:00:00"})

        def tool_changed():
            with open(os.path.join(self.tree, "tools", "avpfmt", "dump.py"), "a", encoding="utf-8") as f:
                f.write("\n# changed\n")

        seen = {first}
        dumps = {dump}
        for change, dump_differs in ((scenario_changed, True), (base_changed, True), (tool_changed, False)):
            with self.subTest(change.__name__):
                change()
                path, dump = self.made()
                self.assertNotIn(path, seen)
                seen.add(path)
                if dump_differs:
                    self.assertNotIn(dump, dumps, "the fixture does not follow the change")
                dumps.add(dump)
        self.assertEqual(len(self.entries()), 4, self.entries())

    def test_makers_at_once_share_one_whole_fixture(self):
        script = os.path.join(self.tree, "tests", "avpstore", "avpfmt_fixture.py")
        makers = [subprocess.Popen([sys.executable, script, self.cache, "folder", "--scenario", self.scenario,
                                    "--dump", "--", "make", "--no-truth"], stdout=subprocess.PIPE, text=True)
                  for _ in range(3)]
        paths = {m.communicate()[0].strip() for m in makers}
        self.assertEqual([m.returncode for m in makers], [0, 0, 0])
        self.assertEqual(len(paths), 1, paths)
        self.assertEqual(self.entries(), [os.path.basename(os.path.dirname(paths.pop()))])

    def test_a_failed_make_leaves_nothing(self):
        self.write(self.scenario, {"base": self.base, "format": "tape"})
        code, path, err = self.make()
        self.assertNotEqual(code, 0)
        self.assertEqual(path, "")
        self.assertIn("avpfmt", err)
        self.assertEqual(self.entries(), [])


if __name__ == "__main__":
    unittest.main()
