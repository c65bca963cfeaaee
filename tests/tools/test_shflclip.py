"""Self-test of the 'SHFL' clip wrapper: the file parses back into frames
whose heads, extensions and payloads carry the encoded clips."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from avpfmt import clips  # noqa: E402
from avpfmt import layout as L  # noqa: E402


class ShflClipTest(unittest.TestCase):
    def test_frames_carry_the_clips(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "a.shfl")
            keep = os.path.join(tmp, "keep")
            subprocess.run([sys.executable, os.path.join(ROOT, "tools", "shflclip.py"), out,
                            "--clip", "h264:176x144:4", "--clip", "mjpeg:160x120:2",
                            "--clip", "mulaw:60", "--keep", keep, "--number", "10"],
                           check=True, capture_output=True)
            data = open(out, "rb").read()
            frames, pos = [], 0
            while pos < len(data):
                h = L.parse_frame_head(data[pos:pos + L.FRAME_MIN])
                self.assertTrue(h["magic_ok"])
                end = pos + L.FRAME_MIN + h["ext_len"] + h["payload_len"]
                self.assertEqual(L.HEAD_SIZE + h["length_after_head"], end - pos)
                ext = data[pos + L.FRAME_MIN:pos + L.FRAME_MIN + h["ext_len"]]
                frames.append((h, L.parse_ext(ext, h["kind"]) if ext else None,
                               data[end - h["payload_len"]:end]))
                pos = end
            self.assertEqual(len(frames), 4 + 2 + 2)
            h264 = open(os.path.join(keep, "clip0.h264"), "rb").read()
            self.assertEqual(b"".join(p for _, _, p in frames[:4]), h264)
            self.assertEqual([h["key"] for h, _, _ in frames[:4]], [1, 0, 0, 1])
            self.assertEqual([h["number"] for h, _, _ in frames], [11, 12, 13, 14, 15, 16, 16, 16])
            self.assertEqual(frames[0][1]["fourcc"], "H264")
            self.assertEqual((frames[4][1]["fourcc"], frames[4][1]["width"]), ("MJPG", 160))
            self.assertIsNone(frames[1][1])
            self.assertEqual(frames[6][1]["audio_format"], L.AUDIO_G711U)
            self.assertEqual(frames[5][0]["time"] - frames[4][0]["time"], 400000)
            self.assertEqual(len(clips.split_jpeg_pictures(
                open(os.path.join(keep, "clip1.mjpeg"), "rb").read())), 2)


if __name__ == "__main__":
    unittest.main()
