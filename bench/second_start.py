#!/usr/bin/env python3
"""bench/second_start.py [RUNS]: times ./run.sh on a tree it has already
built (the goal: the main window in under 10 s on an idle machine). A first
run builds what is missing and is not counted; each timed run is split at
run.sh's "Starting" line into the build step (the package check, the build
tree's check and the demo recording's) and the start step (the program up
to its main window, KIVO_EXIT_WHEN_SHOWN). Honours KIVO_RUN_TREE and
KIVO_BUILD_ROOT as run.sh does; without a display the program runs
offscreen. Prints the machine's load beside the figures."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOAL_SECONDS = 10.0


def timed_run(env):
    """One run.sh to the window: (build step, start step) in seconds."""
    start = time.monotonic()
    marks = {}
    proc = subprocess.Popen([os.path.join(ROOT, "run.sh")], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    lines = []
    for line in proc.stdout:
        lines.append(line)
        now = time.monotonic() - start
        if line.startswith("Starting "):
            marks.setdefault("built", now)
        if "the main window is shown" in line:
            marks.setdefault("shown", now)
    if proc.wait() != 0 or len(marks) != 2:
        sys.exit("run.sh did not reach the main window:\n" + "".join(lines))
    return marks["built"], marks["shown"] - marks["built"]


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    state = tempfile.TemporaryDirectory()
    env = {**os.environ, "KIVO_EXIT_WHEN_SHOWN": "1", "XDG_STATE_HOME": state.name,
           "KIVO_SOUND_DEVICE": os.environ.get("KIVO_SOUND_DEVICE", "null")}
    if not env.get("DISPLAY"):
        env["QT_QPA_PLATFORM"] = "offscreen"
    print("first run (builds what is missing, not counted) ...", flush=True)
    timed_run(env)
    load = os.getloadavg()
    steps = [timed_run(env) for _ in range(runs)]
    for i, (built, shown) in enumerate(steps, 1):
        print(f"run {i}: build step {built:6.2f} s  start step {shown:6.2f} s  total {built + shown:6.2f} s")
    build = statistics.median(s[0] for s in steps)
    start = statistics.median(s[1] for s in steps)
    total = statistics.median(s[0] + s[1] for s in steps)
    print(f"median of {runs}: build step {build:.2f} s, start step {start:.2f} s, "
          f"total {total:.2f} s (goal under {GOAL_SECONDS:.0f} s: {'met' if total < GOAL_SECONDS else 'MISSED'})")
    print("load average before the timed runs: %.2f %.2f %.2f; after: %.2f %.2f %.2f"
          % (load + os.getloadavg()))


if __name__ == "__main__":
    main()
