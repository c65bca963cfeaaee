"""The program's pictures: every file of tools/pictures/pictures.txt exists
in the build's bin/ folder at the size the table gives, as a PNG drawn with
antialiasing on a transparent background. ImageMagick is the judge."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from required import require  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
TABLE = os.path.join(ROOT, "tools", "pictures", "pictures.txt")


def read_table():
    rows = []
    with open(TABLE, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if fields:
                path, w, h, drawing = fields[:4]
                rows.append({"path": path, "width": int(w), "height": int(h),
                             "drawing": " ".join(fields[3:])})
    return rows


def identify(fmt, path):
    return subprocess.run(["identify", "-format", fmt, path], check=True,
                          capture_output=True, text=True).stdout


def alpha(path):
    """The alpha byte of every pixel, row by row."""
    return subprocess.run(["stream", "-map", "a", "-storage-type", "char",
                           path, "-"], check=True,
                          capture_output=True).stdout


class Pictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require("pictures_selftest", "identify", "stream")
        cls.bin = os.environ.get("KIVO_BIN_DIR")
        if not cls.bin:
            raise unittest.SkipTest("KIVO_BIN_DIR names no build")
        cls.rows = read_table()

    def file(self, row):
        return os.path.join(self.bin, row["path"])

    def test_table_names_each_file_once(self):
        paths = [r["path"] for r in self.rows]
        self.assertEqual(len(paths), len(set(paths)))
        # Linux names keep their case: both spellings the windows use.
        self.assertIn("image/zoomIn.png", paths)
        self.assertIn("image/zoomin.png", paths)

    def test_every_picture_is_a_png_of_its_size_with_alpha(self):
        for row in self.rows:
            with self.subTest(row["path"]):
                self.assertEqual(identify("%m %w %h %[channels]",
                                          self.file(row)),
                                 "PNG %d %d srgba" % (row["width"],
                                                      row["height"]))

    def test_drawn_antialiased_on_transparent_ground(self):
        for row in self.rows:
            with self.subTest(row["path"]):
                a = alpha(self.file(row))
                w, h = row["width"], row["height"]
                self.assertEqual(len(a), w * h)
                corners = (a[0], a[w - 1], a[(h - 1) * w], a[-1])
                self.assertEqual(corners, (0, 0, 0, 0))
                partial = sum(1 for v in a if 0 < v < 255)
                self.assertGreater(partial, 0, "no antialiased edge")
                # Ink covering at least a twentieth of the picture.
                self.assertGreater(sum(a) / 255, w * h / 20,
                                   "hardly anything drawn")

    def test_one_drawing_one_picture(self):
        """Files of one drawing are alike; any two drawings differ."""
        by_drawing = {}
        for row in self.rows:
            if (row["width"], row["height"]) != (20, 20):
                continue
            sig = identify("%#", self.file(row))
            by_drawing.setdefault(row["drawing"], set()).add(sig)
        for drawing, sigs in by_drawing.items():
            self.assertEqual(len(sigs), 1, drawing)
        all_sigs = [next(iter(s)) for s in by_drawing.values()]
        self.assertEqual(len(all_sigs), len(set(all_sigs)))
        self.assertGreater(len(all_sigs), 20)


if __name__ == "__main__":
    unittest.main()
