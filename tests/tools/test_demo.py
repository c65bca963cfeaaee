"""The demo recordings (`demo`, a backup folder, and `demo_disk`, a disk
image) as the format tool's dump sees them. Their colours and numbers are
read back by tests/frame_code."""

import calendar
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))

NAMES = ["Entrance", "Car park", "Warehouse", "Office"]
DAY = calendar.timegm((2024, 5, 14, 0, 0, 0))
TYPES = {1, 2, 4, 8}            # manual, schedule, motion, sensor
FRAMES_PER_CHANNEL = 25 * (80 + 20 + 20)
FRAME_STEP = 400000             # 1/25 s in 100 ns


def avpfmt(*args, check=True):
    return subprocess.run([sys.executable, "-m", "avpfmt"] + list(args),
                          cwd=os.path.join(ROOT, "tools"), check=check,
                          capture_output=True, text=True)


class Demo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dumps = {}
        for name, out in (("demo", "demo"), ("demo_disk", "demo_disk.img")):
            path = os.path.join(cls.tmp.name, out)
            avpfmt("make", name, path)
            cls.dumps[name] = json.loads(avpfmt("dump", path).stdout)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @staticmethod
    def logs(dump, kind):
        db = (dump["partitions"][0]["database"] if "partitions" in dump
              else dump["database"])
        return db["items"][kind]["items"]

    @staticmethod
    def frames(dump):
        sections = (dump["partitions"][0]["sections"] if "partitions" in dump
                    else dump["sections"])
        if isinstance(sections, dict):
            sections = list(sections.values())
        out = {}
        for sec in sections:
            for guid, frames in sec.get("frames", {}).items():
                out.setdefault(guid, []).extend(frames)
        return out

    def test_four_named_channels(self):
        names = [i["channelName"] for i in self.dumps["demo"]["recinfo"]
                 ["items"]]
        self.assertEqual(names, NAMES)
        for name, dump in self.dumps.items():
            with self.subTest(name):
                self.assertEqual(dump["errors"], [])
                guids = {i["channel"] for i in self.logs(dump, "detail_logs")}
                self.assertEqual(len(guids), 4)
                self.assertEqual(set(self.frames(dump)), guids)

    def test_one_day_four_types_with_gaps(self):
        for name, dump in self.dumps.items():
            with self.subTest(name):
                details = self.logs(dump, "detail_logs")
                self.assertEqual({d["type"] for d in details}, TYPES)
                for d in details + self.logs(dump, "record_logs"):
                    self.assertLessEqual(DAY, d["start"])
                    self.assertLess(d["end"], DAY + 86400)
                by_channel = {}
                for r in self.logs(dump, "record_logs"):
                    by_channel.setdefault(r["channel"], []).append(r)
                for records in by_channel.values():
                    records.sort(key=lambda r: r["start"])
                    self.assertGreaterEqual(len(records), 3)
                    for a, b in zip(records, records[1:]):
                        self.assertGreater(b["start"], a["end"], "a gap")

    def test_frames_352x288_at_25_per_second(self):
        for name, dump in self.dumps.items():
            with self.subTest(name):
                for frames in self.frames(dump).values():
                    video = sorted((f for f in frames if f["kind"] == 0),
                                   key=lambda f: f["time"])
                    self.assertEqual(len(video), FRAMES_PER_CHANNEL)
                    for f in video:
                        if f["key"]:
                            self.assertEqual((f["ext"]["width"],
                                              f["ext"]["height"]), (352, 288))
                    steps = {b["time"] - a["time"]
                             for a, b in zip(video, video[1:])}
                    self.assertIn(FRAME_STEP, steps)
                    self.assertTrue(all(s >= FRAME_STEP for s in steps))


class MakeDemo(unittest.TestCase):
    """tools/make-demo.sh, which run.sh calls: the demo is made once and
    made again only when its key (scenario and tool) no longer matches."""

    def make(self, folder):
        res = subprocess.run([os.path.join(ROOT, "tools", "make-demo.sh"),
                              folder], check=True, capture_output=True,
                             text=True)
        return res.stdout.splitlines()[-1], "Making" in res.stderr

    def test_made_once_then_reused_until_the_key_changes(self):
        with tempfile.TemporaryDirectory() as tmp:
            path, made = self.make(tmp)
            self.assertEqual(path, os.path.join(tmp, "demo"))
            self.assertTrue(made)
            self.assertTrue(os.path.isfile(os.path.join(path, "RecInfo.xml")))
            with open(path + ".truth.json") as f:
                self.assertEqual(json.load(f)["scenario"], "demo")
            first = os.stat(os.path.join(path, "RecordDB.dat")).st_ino
            self.assertEqual(self.make(tmp), (path, False))
            self.assertEqual(
                os.stat(os.path.join(path, "RecordDB.dat")).st_ino, first)
            with open(path + ".key", "w") as f:
                f.write("another scenario\n")
            self.assertEqual(self.make(tmp), (path, True))
            self.assertEqual(sorted(os.listdir(tmp)),
                             ["demo", "demo.key", "demo.lock",
                              "demo.truth.json"])


if __name__ == "__main__":
    unittest.main()
