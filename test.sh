#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: the normal
# build (the tree ./run.sh builds and starts), a ThreadSanitizer build of the
# threaded tests, and an address/undefined sanitizer build. Stops at the
# first failure. With CI=true warnings are errors (KIVO_WERROR=1 asks for
# that too) and a test missing a tool fails instead of skipping (without it
# the skipped tests are listed at the end). A mount, loop device or process
# the tests leave behind fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/install-deps.sh"
jobs=$(nproc)

# The tests' temporary files live in a folder of this run, so that what
# they leave behind can be told from the rest of the machine's; processes
# they start carry KIVO_TEST_RUN in their environment.
run=$(mktemp -d "${TMPDIR:-/tmp}/kivo-test.XXXXXX")
mkdir "$run/tmp"
export TMPDIR=$run/tmp KIVO_MISSING_LOG=$run/missing KIVO_TEST_RUN=$run

# The tests start python3 some five hundred times a stage. A version
# manager's python3 (pyenv's shim) finds its interpreter again at each
# start, more than a second of processor time here: the tests' python3 is
# the interpreter it runs, started directly.
mkdir "$run/bin"
printf '#!/bin/sh\nexec %q "$@"\n' "$(python3 -c 'import sys; print(sys.executable)')" >"$run/bin/python3"
chmod +x "$run/bin/python3"
export PATH=$run/bin:$PATH

# A test that fails once and passes when run again alone is named in a
# warning block at the end instead of stopping the run: the threaded tests
# depend on the machine's scheduling, and a rare miss there must not hide the
# rest of the suite. A test that fails twice stops the run.
flaky=()
run_ctest() {
  local dir=$1; shift
  if (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@"); then
    return 0
  fi
  local failed
  failed=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')
  echo "== running the failed tests again, one at a time: $failed"
  (cd "$dir" && ctest --output-on-failure --timeout 600 --rerun-failed "$@") || return 1
  flaky+=("$failed")
}

# What the tests leave behind: check_leftovers.
source "$root/tools/leftovers.sh"

finish() {
  local status=$?
  if [ ${#flaky[@]} -gt 0 ]; then
    echo "== WARNING: tests that failed once and passed when run again: ${flaky[*]}"
  fi
  if [ -s "$KIVO_MISSING_LOG" ]; then
    echo "== WARNING: tests skipped for a missing command (tools/install-deps.sh installs them):"
    sort -u "$KIVO_MISSING_LOG" | sed 's/^/   /'
  fi
  # Kept when something was left behind in it, to be looked at.
  if [ $status -eq 0 ]; then rm -rf "$run"; fi
}
trap finish EXIT

# The tree and options of ./run.sh: what a user's first command builds is
# what CI builds, and a user's ./test.sh after ./run.sh reuses that build.
# Its run_start_selftest starts the program through ./run.sh on it.
source "$root/tools/run-tree.sh"
echo "== ${run_tree[0]} build (the tree ./run.sh builds)"
dir=$("$root/tools/build.sh" "${run_tree[@]}")
run_ctest "$dir"
check_leftovers "$(dirname "$dir")"

# Clang builds this stage: its thread sanitizer, and its analysis of the
# lock annotations (src/platform/thread_annotations.h), errors with CI=true.
echo "== thread sanitizer build (threaded tests, clang with its lock analysis)"
dir=$(KIVO_TARGETS=threaded_tests "$root/tools/build.sh" tsan-clang -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DKIVO_SANITIZE=thread)
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest "$dir" -L threads
check_leftovers "$(dirname "$dir")"

# Clang builds this stage too: it compiles the sanitized objects in about
# seven tenths of GCC's time here, and GCC's warnings are held by the
# normal stage.
echo "== address and undefined sanitizer build (clang)"
dir=$("$root/tools/build.sh" asan-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKIVO_SANITIZE=address,undefined)
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_ctest "$dir"
check_leftovers "$(dirname "$dir")"
