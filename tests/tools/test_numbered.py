"""Settings of the format tool's numbered colour clips: colours, the
palette, first numbers and the 22-bit limit. The clips themselves are read
back by tests/frame_code."""

import calendar
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from avpfmt import numbered  # noqa: E402
from avpfmt.scenario import ScenarioError  # noqa: E402

DAY = calendar.timegm((2024, 5, 14, 0, 0, 0))


def avpfmt(*args, check=True):
    return subprocess.run([sys.executable, "-m", "avpfmt"] + list(args),
                          cwd=os.path.join(ROOT, "tools"), check=check,
                          capture_output=True, text=True)


class NumberedSettings(unittest.TestCase):
    def test_colours_must_stay_clear_of_black_and_white(self):
        for colour, ok in (("#C82828", True), ("#000000", False),
                           ("#FFFFFF", False), ("#202020", False),
                           ("#E6E6E6", False), ("C82828", True),
                           ("#C8282", False), ("#GG0000", False)):
            with self.subTest(colour):
                if ok:
                    numbered.parse_colour(colour)
                else:
                    self.assertRaises(ScenarioError, numbered.parse_colour,
                                      colour)

    def test_palette_is_usable_and_distinct(self):
        rgbs = [numbered.parse_colour(c) for c in numbered.PALETTE]
        self.assertEqual(len(rgbs), 16)
        for i, a in enumerate(rgbs):
            for b in rgbs[i + 1:]:
                self.assertGreater(max(abs(x - y) for x, y in zip(a, b)), 32)

    def test_first_number_counts_frames_of_the_day(self):
        self.assertEqual(numbered.day_number(DAY, 25), 0)
        self.assertEqual(numbered.day_number(DAY + 36000, 25), 900000)
        self.assertEqual(numbered.day_number(DAY - 1, 25), 86399 * 25)

    def test_numbers_beyond_the_row_are_refused(self):
        s = {"colour": "#C82828", "rate": 25, "seconds": 1, "width": 176,
             "height": 144}
        largest = (1 << numbered.BITS) - 1
        numbered.lavfi_args(dict(s, first_number=largest - 24))
        self.assertRaises(ScenarioError, numbered.lavfi_args,
                          dict(s, first_number=largest - 23))

    def test_noise_roughens_the_colour_and_leaves_the_row_clean(self):
        from avpfmt import clips
        w, h, rh = 176, 144, 8
        sizes, frames = [], []
        with tempfile.TemporaryDirectory() as cache:
            for noise in (0, 12):
                settings = {"source": "numbered", "colour": "#6E6E6E",
                            "size": "176x144", "seconds": 1,
                            "first_number": 5, "noise": noise}
                path, _ = clips.encode_h264(settings, cache)
                sizes.append(os.path.getsize(path))
                frames.append(subprocess.run(
                    ["ffmpeg", "-loglevel", "error", "-i", path,
                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray",
                     "-"],
                    check=True, capture_output=True).stdout)
        self.assertGreater(sizes[1], 4 * sizes[0])
        gray = frames[1]
        # Frame 0 carries 5 (binary 101): the last block and the third from
        # the end white, the others black, read at their centres.
        for i, (left, right) in enumerate(numbered.block_columns(w)):
            value = gray[(rh // 2) * w + (left + right) // 2]
            white = i in (numbered.BITS - 1, numbered.BITS - 3)
            self.assertTrue(value > 200 if white else value < 40, (i, value))
        below = gray[rh * w:]
        self.assertLess(abs(sum(below) / len(below) - 110), 4)
        self.assertGreater(max(below) - min(below), 16)

    def test_bad_scenario_exit_status(self):
        with tempfile.TemporaryDirectory() as tmp:
            scenario = os.path.join(tmp, "s.json")
            with open(scenario, "w") as f:
                json.dump({"format": "backup", "clips": {"c": {
                    "source": "numbered", "seconds": 1}},
                    "channels": [{"name": "A", "colour": "#FFFFFF"}],
                    "recordings": [{"channel": 0, "start": DAY,
                                    "clip": "c"}]}, f)
            res = avpfmt("make", scenario, os.path.join(tmp, "out"),
                         check=False)
            self.assertEqual(res.returncode, 2)
            self.assertIn("too close", res.stderr)


if __name__ == "__main__":
    unittest.main()
