"""The lock annotations (src/platform/thread_annotations.h on the project's
lock types): clang with -Wthread-safety refuses guarded state touched
without its lock and a function that needs a lock called without it, and
takes the same code under the lock; GCC sees no annotations at all."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from required import require  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))

PROLOGUE = """
#include "common/critical_section.h"
struct Counter {
    CCriticalSection lock;
    int value GUARDED_BY(lock) = 0;
    void Bump() REQUIRES(lock) { ++value; }
};
int Use(Counter &c) {
"""

# (name, body of Use, clang accepts it)
CASES = [
    ("read under the guard", "CAutoLock guard(&c.lock); return c.value;", True),
    ("read without the lock", "return c.value;", False),
    ("read after the guard's scope", "{ CAutoLock guard(&c.lock); } return c.value;", False),
    ("needing call under the guard", "CAutoLock guard(&c.lock); c.Bump(); return 0;", True),
    ("needing call without the lock", "c.Bump(); return 0;", False),
    ("lock and unlock by hand", "c.lock.Lock(); c.Bump(); c.lock.Unlock(); return 0;", True),
    ("unlocked before the call", "c.lock.Lock(); c.lock.Unlock(); c.Bump(); return 0;", False),
    ("a try that failed", "if (!c.lock.TryLock()) {\n return c.value;\n }\n c.lock.Unlock(); return 0;", False),
    ("a try that succeeded", "if (c.lock.TryLock()) { c.Bump(); c.lock.Unlock(); } return 0;", True),
]


def compile_snippet(compiler, body, flags):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "snippet.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(PROLOGUE + body + "\n}\n")
        return subprocess.run([compiler, "-std=c++20", "-fsyntax-only", "-Wall", "-Werror", *flags,
                               "-I", os.path.join(ROOT, "src"), path],
                              capture_output=True, text=True)


def need(compiler):
    require("thread_annotations_selftest", compiler)


class ThreadAnnotations(unittest.TestCase):
    def test_clang_checks_every_case(self):
        need("clang++")
        for name, body, accepted in CASES:
            with self.subTest(name):
                result = compile_snippet("clang++", body, ["-Wthread-safety"])
                self.assertEqual(result.returncode == 0, accepted, result.stderr)
                if not accepted:
                    self.assertIn("-Wthread-safety", result.stderr)

    def test_gcc_sees_no_annotation(self):
        need("g++")
        for name, body, _ in CASES:
            with self.subTest(name):
                result = compile_snippet("g++", body, [])
                self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
