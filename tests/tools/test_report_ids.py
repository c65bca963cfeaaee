"""The report-id check (tools/check_report_ids.py): the sources as they
stand pass; a report planted with a bare number fails and is named by its
line; a fixed id, a source line or a line handed down pass, whatever the
text holds."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
CHECK = os.path.join(ROOT, "tools", "check_report_ids.py")


def check(src):
    run = subprocess.run([sys.executable, CHECK, "--src", src], capture_output=True, text=True)
    return run.returncode, run.stdout


class ReportIds(unittest.TestCase):
    def test_the_sources_pass(self):
        code, out = check(os.path.join(ROOT, "src"))
        self.assertEqual(code, 0, out)

    def test_calls(self):
        cases = [  # (call, whether the check passes it)
            ('CShareManager::ReportAssert(kSource, "ASSERT", 26);', False),
            ('CShareManager::ReportAssert(kSource,\n    "a, b (c)", 0x1A);', False),
            ('CShareManager::ReportAssert(kSource, "ASSERT", ReportId(26));', True),
            ('CShareManager::ReportAssert(__FILE_NAME__, "x", __LINE__);', True),
            ('CShareManager::ReportAssert(source, Text(1, 2), line);', True),
            ('CShareManager::ReportAssert(source, "ASSERT 7", line + 1);', True),
        ]
        for call, passes in cases:
            with self.subTest(call=call), tempfile.TemporaryDirectory() as src:
                with open(os.path.join(src, "a.cpp"), "w") as f:
                    f.write("void F()\n{\n    " + call + "\n}\n")
                code, out = check(src)
                self.assertEqual(code == 0, passes, out)
                if not passes:
                    self.assertIn("a.cpp:3:", out)


if __name__ == "__main__":
    unittest.main()
