"""Commands a tool test needs, as KIVO_REQUIRE_COMMANDS does for the C++
tests: missing on a developer's machine the test skips and is named in the
file KIVO_MISSING_LOG gives (test.sh lists them); under CI=true it fails."""

import os
import shutil
import unittest


def require(test, *commands):
    missing = [c for c in commands if shutil.which(c) is None]
    if not missing:
        return
    text = "not installed: " + " ".join(missing)
    if os.environ.get("CI") == "true":
        raise AssertionError(text + " (tools/install-deps.sh)")
    log = os.environ.get("KIVO_MISSING_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write("%s: %s\n" % (test, " ".join(missing)))
    raise unittest.SkipTest(text)
