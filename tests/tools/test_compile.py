"""The compile launcher (tools/compile.sh): with KIVO_WERROR=1 a compile that
warns fails and leaves no object, also when the compiler cache answers it
from a compile made without the switch; without the switch it warns and goes
on; a clean compile passes either way."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from required import require  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
COMPILE = os.path.join(ROOT, "tools", "compile.sh")
CLEAN = "int clean() { return 0; }\n"
WARNS = "int warns() { int unused = 1; return 0; }\n"


class CompileLauncher(unittest.TestCase):
    def setUp(self):
        require(self.id(), "g++", "ccache")
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        # A cache of this test's own, so the first compile of each source misses.
        self.env = {**os.environ, "CCACHE_DIR": os.path.join(self.dir, "ccache")}

    def compile(self, text, werror):
        source = os.path.join(self.dir, "unit.cpp")
        out = os.path.join(self.dir, "unit.o")
        with open(source, "w") as f:
            f.write(text)
        if os.path.exists(out):
            os.remove(out)
        done = subprocess.run([COMPILE, "g++", "-Wall", "-c", source, "-o", out],
                              env={**self.env, "KIVO_WERROR": werror},
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stderr, os.path.exists(out)

    def test_warnings_fail_only_when_asked(self):
        cases = [  # source, KIVO_WERROR, status, object made, warning shown
            (CLEAN, "1", 0, True, False),
            (CLEAN, "0", 0, True, False),
            (WARNS, "0", 0, True, True),
            # The cache holds the compile just made without the switch.
            (WARNS, "1", 1, False, True),
            (WARNS, "", 0, True, True),
        ]
        for text, werror, status, made, warned in cases:
            with self.subTest(source=text, werror=werror):
                code, said, exists = self.compile(text, werror)
                self.assertEqual(code, status, said)
                self.assertEqual(exists, made, said)
                self.assertEqual("warning:" in said, warned, said)

    def test_a_warning_fails_again_on_the_next_compile(self):
        self.assertEqual(self.compile(WARNS, "1")[0], 1)
        code, said, exists = self.compile(WARNS, "1")
        self.assertEqual(code, 1, said)
        self.assertFalse(exists, said)


if __name__ == "__main__":
    unittest.main()
