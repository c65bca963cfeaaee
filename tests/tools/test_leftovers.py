"""What a test run leaves behind (tools/leftovers.sh), in the strict shell
test.sh runs in (errexit, pipefail): a run that left nothing goes on; a
process carrying the run's mark fails the check and is named; processes
that end while the check reads the process table are no finding."""

import os
import signal
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__))))
LEFTOVERS = os.path.join(ROOT, "tools", "leftovers.sh")


def check(run, env_extra=None):
    """Runs check_leftovers as test.sh does; answers (status, output)."""
    script = ('set -euo pipefail\n'
              f'run={run}\nexport KIVO_TEST_RUN=$run\n'
              f'source {LEFTOVERS}\n'
              'check_leftovers "$run/build"\necho "== went on"\n')
    done = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=60,
                          env={**os.environ, **(env_extra or {})})
    return done.returncode, done.stdout


class Leftovers(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.run_dir = self.tmp.name

    def start_marked(self, seconds):
        proc = subprocess.Popen(["sleep", str(seconds)],
                                env={**os.environ, "KIVO_TEST_RUN": self.run_dir})
        self.addCleanup(lambda: (proc.kill(), proc.wait()))
        return proc

    def test_nothing_left_lets_the_run_go_on(self):
        status, out = check(self.run_dir)
        self.assertEqual(status, 0, out)
        self.assertIn("== went on", out)

    def test_a_marked_process_that_stays_fails_the_run_and_is_named(self):
        proc = self.start_marked(60)
        status, out = check(self.run_dir)
        self.assertEqual(status, 1, out)
        self.assertIn(f"process {proc.pid} sleep", out)
        self.assertNotIn("== went on", out)

    def test_a_marked_process_that_ends_within_the_grace_is_no_finding(self):
        self.start_marked(2)
        status, out = check(self.run_dir)
        self.assertEqual(status, 0, out)

    def test_processes_ending_while_the_table_is_read_are_no_finding(self):
        # Short-lived processes come and go during the whole check.
        churn = subprocess.Popen(["bash", "-c", "for i in $(seq 400); do /bin/true; done"])
        self.addCleanup(lambda: (churn.kill(), churn.wait()))
        status, out = check(self.run_dir)
        self.assertEqual(status, 0, out)


if __name__ == "__main__":
    unittest.main()
