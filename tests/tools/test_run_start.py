"""./run.sh on a tree that is already built (this test's own tree): the
start neither configures nor builds again, and reaches the main window
(KIVO_EXIT_WHEN_SHOWN closes the player once it is shown). Its time is
bench/second_start.sh's: a wall bound here would fail on a loaded machine."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
TREE = os.environ.get("KIVO_BINARY_DIR", "")
# What tools/build.sh puts before the options it is given: the build type
# and the fixture cache.
DEFAULTS = 2


def tree_of_build_sh(tree):
    """The environment that makes run.sh take TREE as tools/build.sh made
    it (same root, name and options), or None for a tree made otherwise."""
    try:
        with open(os.path.join(tree, "kivo-configure-options")) as f:
            options = f.read().split("\n")[:-1]
    except OSError:
        return None
    if len(options) < DEFAULTS or not options[1].startswith("-DKIVO_FIXTURE_CACHE="):
        return None
    return {"KIVO_BUILD_ROOT": os.path.dirname(tree),
            "KIVO_RUN_TREE": " ".join([os.path.basename(tree)] + options[DEFAULTS:])}


def stamps(tree):
    """The modification times that a configure or a build would change."""
    names = ["CMakeCache.txt", "kivo-configure-options", "build.ninja", "Makefile",
             os.path.join("bin", "kivoplayer")]
    return {n: os.stat(os.path.join(tree, n)).st_mtime_ns
            for n in names if os.path.exists(os.path.join(tree, n))}


class SecondStart(unittest.TestCase):
    def test_a_built_tree_starts_without_configure_or_build(self):
        if not os.path.exists(os.path.join(TREE, "bin", "kivoplayer")):
            self.skipTest("the program is not built in this tree")
        tree_env = tree_of_build_sh(TREE)
        if tree_env is None:
            self.skipTest("this tree was not made by tools/build.sh")
        state = tempfile.TemporaryDirectory()
        self.addCleanup(state.cleanup)
        env = {**os.environ, **tree_env,
               "KIVO_EXIT_WHEN_SHOWN": "1", "QT_QPA_PLATFORM": "offscreen",
               "KIVO_SOUND_DEVICE": "null", "XDG_STATE_HOME": state.name,
               "XDG_CONFIG_HOME": state.name}
        env.pop("KIVO_TARGETS", None)
        before = stamps(TREE)

        done = subprocess.run([os.path.join(ROOT, "run.sh")], env=env, capture_output=True,
                              text=True, timeout=600)

        said = done.stdout + done.stderr
        self.assertEqual(done.returncode, 0, said)
        self.assertNotIn("== configuring", said)
        if os.path.exists(os.path.join(TREE, "build.ninja")):
            self.assertIn("ninja: no work to do.", said)
        self.assertEqual(stamps(TREE), before, said)
        self.assertIn("the main window is shown", said)
        self.assertIn("Starting " + os.path.join(TREE, "bin", "kivoplayer"), said)


# A stand-in for tools/build.sh that writes down how it was called and
# fails, so that the script calling it stops at its first build.
STUB_BUILD = """#!/bin/sh
echo "KIVO_TARGETS=${KIVO_TARGETS-} $*" >>"$(dirname "$0")/builds.log"
exit 1
"""


class SameTreeAsRun(unittest.TestCase):
    """CI runs test.sh: its first stage must build the tree, with the
    options, that a user's first ./run.sh builds and starts."""

    def first_build(self, script):
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        root = work.name
        os.mkdir(os.path.join(root, "tools"))
        for name in ("run.sh", "test.sh", os.path.join("tools", "run-tree.sh")):
            shutil.copy(os.path.join(ROOT, name), os.path.join(root, name))
        stubs = {"build.sh": STUB_BUILD, "install-deps.sh": "#!/bin/sh\nexit 0\n",
                 "make-demo.sh": "#!/bin/sh\nexit 1\n", "leftovers.sh": "check_leftovers() { :; }\n"}
        for name, text in stubs.items():
            path = os.path.join(root, "tools", name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        env = {k: v for k, v in os.environ.items() if k not in ("KIVO_RUN_TREE", "KIVO_TARGETS")}
        env["TMPDIR"] = root
        subprocess.run([os.path.join(root, script)], env=env, capture_output=True, timeout=120)
        with open(os.path.join(root, "tools", "builds.log")) as f:
            return f.readline().split(" ", 1)[1].strip()

    def test_test_sh_first_builds_the_tree_run_sh_builds(self):
        run = self.first_build("run.sh")
        self.assertTrue(run, "run.sh built no tree")
        self.assertEqual(self.first_build("test.sh"), run)


if __name__ == "__main__":
    unittest.main()
