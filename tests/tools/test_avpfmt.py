"""Self-tests of the fixture generator: every ready scenario is built and
dumped again, and the dump must give back what the truth file says."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from avpfmt import build, clips, dump, scenario  # noqa: E402
from avpfmt import layout as L  # noqa: E402

SCENARIOS = os.path.join(ROOT, "tools", "avpfmt", "scenarios")
_tmp = None
_made = {}


def setUpModule():
    global _tmp
    os.environ["TZ"] = "UTC"
    time.tzset()
    _tmp = tempfile.mkdtemp(prefix="avpfmt-test-")


def tearDownModule():
    shutil.rmtree(_tmp, ignore_errors=True)


def make(name):
    """Builds a ready scenario once per test run; (path, truth)."""
    if name not in _made:
        sc = scenario.load(os.path.join(SCENARIOS, name + ".json"))
        out = os.path.join(_tmp, name)
        build.make(sc, out)
        with open(out + ".truth.json") as f:
            _made[name] = (out, json.load(f))
    return _made[name]


def dumped_frames(doc):
    """Frames of a dump per channel in time order, with their place."""
    out = {}
    if doc["format"] == "disk":
        for p in doc.get("partitions", []):
            for s in p.get("sections", []):
                for ch, frames in s.get("frames", {}).items():
                    for f in frames:
                        out.setdefault(ch, []).append(
                            dict(f, section=s["index"]))
    else:
        for s in doc.get("sections", []):
            for ch, frames in s.get("frames", {}).items():
                for f in frames:
                    out.setdefault(ch, []).append(dict(f, file=s["file"]))
    for frames in out.values():
        frames.sort(key=lambda f: (f["time"], f["kind"]))
    return out


def all_errors(doc):
    errs = list(doc.get("errors", []))
    for p in doc.get("partitions", []):
        errs += p.get("errors", [])
        for s in p.get("sections", []):
            errs += s.get("errors", [])
    for s in doc.get("sections", []):
        errs += s.get("errors", [])
    errs += doc.get("database", {}).get("errors", [])
    return errs


def stored_logs(db):
    items = db["items"]

    def pick(name, keys):
        return sorted(tuple(i[k] for k in keys)
                      for i in items[name].get("items", []))
    return {"record_logs": pick("record_logs", ("channel", "start", "end")),
            "detail_logs": pick("detail_logs", ("channel", "type", "start",
                                                "end")),
            "tags": pick("tags", ("channel", "time", "name"))}


def truth_logs(t):
    return {"record_logs": sorted((i["channel"], i["start"], i["end"])
                                  for i in t["record_logs"]),
            "detail_logs": sorted((i["channel"], i["type"], i["start"],
                                   i["end"]) for i in t["detail_logs"]),
            "tags": sorted((i["channel"], i["time"], i["name"])
                           for i in t["tags"])}


FRAME_KEYS = ("time", "kind", "key", "special", "frame_length",
              "payload_length", "payload_sha256", "frame_sha256", "block",
              "offset", "blocks")


class RoundTrip(unittest.TestCase):
    def round_trip(self, name):
        path, truth = make(name)
        doc = dump.dump(path)
        json.dumps(doc)
        self.assertEqual(all_errors(doc), [])
        got = dumped_frames(doc)
        self.assertEqual(set(got), set(truth["frames"]))
        place = "section" if truth["format"] == "disk" else "file"
        for ch, frames in truth["frames"].items():
            self.assertEqual(
                [tuple(f[k] for k in FRAME_KEYS + (place,)) for f in frames],
                [tuple(f[k] for k in FRAME_KEYS + (place,))
                 for f in got[ch]], ch)
        return path, truth, doc

    def test_disk_round_trips(self):
        for name in ("disk_2ch", "disk_dualstream", "headsplit"):
            with self.subTest(name):
                _path, truth, doc = self.round_trip(name)
                self.assertEqual(doc["identifier"]["offset"],
                                 truth["probe_offset"])
                part = doc["partitions"][0]
                self.assertEqual(stored_logs(part["database"]),
                                 truth_logs(truth["database"]["0"]))
                states = [r["state"] for r in
                          part["database"]["sections_table"]["records"]]
                used = {s["index"] for s in truth["sections"]}
                self.assertEqual(states, [2 if i in used else 0
                                          for i in range(len(states))])

    def test_backup_round_trip(self):
        path, truth, doc = self.round_trip("backup_2ch")
        self.assertEqual(stored_logs(doc["database"]),
                         truth_logs(truth["database"]))
        self.assertEqual(doc["database"]["info"]["section_count"], 0)
        self.assertTrue(doc["database"]["info"]["backup_db"])
        self.assertEqual(
            [(i["channelGUID"], i["channelName"], i["ip"], int(i["port"]))
             for i in doc["recinfo"]["items"]],
            [(c["guid"], c["name"], c["ip"], c["port"])
             for c in truth["channels"]])
        names = sorted(s["file"] for s in doc["sections"])
        self.assertEqual(names, ["Front door_20240305100000",
                                 "Yard_20240305100001",
                                 "Yard_20240305100500"])
        for s in doc["sections"]:
            self.assertEqual(s["header"]["kind"], 3)
            self.assertEqual(s["header"]["first_data_block"], 9)
        # two touching recordings of one channel became one record log
        front = [r for r in stored_logs(doc["database"])["record_logs"]
                 if r[0] == truth["channels"][0]["guid"]]
        self.assertEqual(len(front), 1)

    def test_head_splits_land_where_asked(self):
        _path, truth = make("headsplit")
        payload = truth["block_size"] - L.TRAILER_SIZE
        placed = [f for frames in truth["frames"].values() for f in frames
                  if "head_in_block" in f]
        self.assertEqual(sorted(f["head_in_block"] for f in placed),
                         [1, 28, 40, 44, 67, 68, 69, 100])
        for f in placed:
            self.assertEqual(payload - f["offset"], f["head_in_block"])
        self.assertIn(3, [f["blocks"] for f in placed])

    def test_frames_cut_at_section_ends(self):
        _path, truth, doc = self.round_trip("section_straddle")
        payload = truth["block_size"] - L.TRAILER_SIZE
        secs = {s["index"]: s for s in doc["partitions"][0]["sections"]}
        frames = next(iter(truth["frames"].values()))
        cut = [f for f in frames if "continued_in_section" in f]
        self.assertEqual([f["head_in_block"] for f in cut], [300, 40, 1])
        for f in cut:
            a = secs[f["section"]]
            b = secs[f["continued_in_section"]]
            self.assertEqual(f["continued_in_section"], f["section"] + 1)
            self.assertEqual((f["block"], f["blocks"]),
                             (a["data_blocks"] - 1, 2))
            self.assertEqual(payload - f["offset"], f["head_in_block"])
            self.assertEqual(a["header"]["used_blocks"], a["data_blocks"])
            self.assertEqual(b["blocks"][0]["channel"], a["blocks"][-1][
                "channel"])
            entries = [e for e in a["keyframe_index"]
                       if (e["block"], e["offset"]) ==
                       (f["block"], f["offset"])]
            self.assertEqual([e["blocks"] for e in entries],
                             [2] if f["key"] else [])
            # only the block holding the head takes the frame's time
            self.assertEqual(a["header"]["last_time"], f["seconds"])
            first_in_b = min((g for g in frames if g.get("section") ==
                              b["index"] and g["kind"] == 0),
                             key=lambda g: (g["block"], g["offset"]))
            self.assertEqual(b["header"]["first_time"],
                             first_in_b["seconds"])
        self.assertNotEqual(cut[1]["seconds"],
                            secs[cut[1]["continued_in_section"]]
                            ["header"]["first_time"])

    def test_default_geometry_image_stays_sparse(self):
        path, truth, doc = self.round_trip("disk_8g")
        self.assertEqual(doc["identifier"]["offset"], 1 << 31)
        sec = doc["partitions"][0]["sections"][0]
        self.assertEqual((sec["header"]["first_data_block"],
                          sec["header"]["index_blocks"], sec["data_blocks"]),
                         (30, 28, 16354))
        self.assertTrue(doc["partitions"][0]["database"]["sections_table"]
                        ["copy_matches"])
        self.assertLess(os.stat(path).st_blocks * 512, 16 << 20)


class PowerLoss(unittest.TestCase):
    def test_open_section_and_repaired_twin(self):
        path, truth = make("powerloss")
        with open(path + ".repaired.truth.json") as f:
            twin_truth = json.load(f)
        before = dump.dump(path)
        after = dump.dump(path + ".repaired")
        self.assertEqual(all_errors(after), [])
        rec_before = before["partitions"][0]["database"]["sections_table"]
        rec_after = after["partitions"][0]["database"]["sections_table"]
        self.assertEqual([r["state"] for r in rec_before["records"]],
                         [2, 1, 0])
        self.assertEqual([r["state"] for r in rec_after["records"]],
                         [2, 2, 0])
        self.assertEqual(rec_after["records"][1]["bad_flag"], 1)
        open_sec = before["partitions"][0]["sections"][1]
        self.assertEqual((open_sec["header"]["state"],
                          open_sec["header"]["used_blocks"]), (1, 0))
        fixed = after["partitions"][0]["sections"][1]
        self.assertEqual(fixed["header"]["state"], 2)
        self.assertEqual(fixed["header"]["close_counter"],
                         open_sec["header"]["close_counter"] + 1)

        # the complete frames survive, each channel's cut frame is gone
        got = dumped_frames(after)
        for ch, frames in truth["frames"].items():
            self.assertEqual([f["frame_sha256"] for f in frames],
                             [f["frame_sha256"] for f in got[ch]])
        blocks = {b["block"]: b for b in fixed["blocks"]}
        for ch, cut in truth["cut_frames"].items():
            self.assertEqual(len(cut), 1)
            self.assertEqual(blocks[cut[0]["block"]]["used"],
                             cut[0]["offset"])

        # the index holds the complete video key frames of the section
        keys = sorted((ch, f["block"], f["offset"])
                      for ch, frames in truth["frames"].items()
                      for f in frames
                      if f["section"] == 1 and f["key"] and f["kind"] == 0)
        self.assertEqual(sorted((e["channel"], e["block"], e["offset"])
                                for e in fixed["keyframe_index"]), keys)

        # open logs end at each channel's last complete frame
        logs = stored_logs(after["partitions"][0]["database"])
        self.assertEqual(logs, truth_logs(twin_truth["database"]["0"]))
        for ch, frames in truth["frames"].items():
            last = max(f["seconds"] for f in frames if f["section"] == 1)
            self.assertIn(last, [e for c, _s, e in logs["record_logs"]
                                 if c == ch])
        self.assertIn(0, [e for _c, _s, e in stored_logs(
            before["partitions"][0]["database"])["record_logs"]])


    def test_open_section_without_frames_is_emptied(self):
        path, _truth = make("powerloss_empty")
        before = dump.dump(path)["partitions"][0]["database"]
        after = dump.dump(path + ".repaired")["partitions"][0]["database"]
        old = before["sections_table"]["records"][1]
        new = after["sections_table"]["records"][1]
        self.assertEqual((old["state"], new["state"]), (1, 0))
        self.assertEqual((new["first_time"], new["last_time"]), (0, 0))
        self.assertEqual(new["close_counter"], old["close_counter"] - 1)
        # logs left open without any frame are dropped
        self.assertIn(0, [e for *_r, e in stored_logs(before)["record_logs"]])
        self.assertNotIn(0, [e for *_r, e in
                             stored_logs(after)["record_logs"]])
        self.assertEqual(len(stored_logs(after)["record_logs"]), 2)


class Damaged(unittest.TestCase):
    def test_corrupt_variants_dump_with_errors(self):
        names = sorted(n[:-5] for n in os.listdir(SCENARIOS)
                       if n.startswith("corrupt_"))
        self.assertGreaterEqual(len(names), 5)
        for name in names:
            with self.subTest(name):
                path, _truth = make(name)
                doc = dump.dump(path)
                json.dumps(doc)
                errs = all_errors(doc)
                self.assertTrue(errs)
                self.assertFalse([e for e in errs if "dump stopped" in e],
                                 errs)

    def test_garbage_and_missing_input(self):
        junk = os.path.join(_tmp, "junk.img")
        with open(junk, "wb") as f:
            f.write(b"SHFLBKFL" * 1000)
        for path in (junk, os.path.join(_tmp, "missing")):
            doc = dump.dump(path)
            self.assertTrue(doc["errors"])


class Layouts(unittest.TestCase):
    def test_section_geometry(self):
        cases = [(2 << 30, 4096, 1, 7, 9, 4087), (8 << 30, 16384, 1, 28, 30,
                                                  16354)]
        for length, blocks, owner, index, first, data in cases:
            g = L.Geometry(length, L.DEFAULT_BLOCK_SIZE,
                           L.DEFAULT_KEYFRAME_DENSITY)
            self.assertEqual((g.blocks, g.owner_blocks, g.index_blocks,
                              g.first_data, g.data_blocks),
                             (blocks, owner, index, first, data))
        self.assertEqual(L.Geometry(2 << 30, L.DEFAULT_BLOCK_SIZE,
                                    L.DEFAULT_KEYFRAME_DENSITY)
                         .index_capacity, 131072)
        with self.assertRaises(ValueError):
            L.Geometry((65536 + 1) * 4096, 4096, 16384)
        with self.assertRaises(ValueError):     # first data block > 255
            L.Geometry(65536 * 4096, 4096, 16384)

    def test_item_area_headers(self):
        for slot, words, nbytes in ((32, 511, 4096), (256, 63, 512)):
            h = L.new_item_area_header(2 << 20, 28, slot)
            self.assertEqual((h["bitmap_words"], h["bitmap_bytes"],
                              h["slot0_offset"]), (words, nbytes,
                                                   512 + (1 << 20)))

    def test_clip_splits_into_decodable_access_units(self):
        _path, truth = make("disk_2ch")
        clip = truth["clips"]["cam2"]
        with open(clip["path"], "rb") as f:
            data = f.read()
        units = clips.split_access_units(data)
        self.assertEqual(b"".join(u for u, _k in units), data)
        res = subprocess.run(
            [clips.find_ffmpeg(0), "-loglevel", "error", "-i", clip["path"],
             "-f", "framemd5", "-"], capture_output=True, text=True,
            check=True)
        pictures = [ln for ln in res.stdout.splitlines()
                    if ln and not ln.startswith("#")]
        self.assertEqual(len(pictures), len(units))
        self.assertEqual([k for _u, k in units].count(True),
                         clip["key_frames"])


if __name__ == "__main__":
    unittest.main()
