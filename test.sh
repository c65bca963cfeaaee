#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: a normal
# build, a ThreadSanitizer build of the threaded tests, and an
# address/undefined sanitizer build. Stops at the first failure. Warnings are
# errors, and with CI=true a test missing a tool fails instead of skipping.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/install-deps.sh"
jobs=$(nproc)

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
report_flaky() {
  [ ${#flaky[@]} -eq 0 ] && return 0
  echo "== WARNING: tests that failed once and passed when run again: ${flaky[*]}"
}
trap report_flaky EXIT

echo "== normal build"
dir=$("$root/tools/build.sh" test -DCMAKE_BUILD_TYPE=Release -DKIVO_WERROR=ON)
run_ctest "$dir"

# Clang builds this stage: its thread sanitizer, and its analysis of the
# lock annotations (src/platform/thread_annotations.h) as errors.
echo "== thread sanitizer build (threaded tests, clang with its lock analysis)"
dir=$(KIVO_TARGETS=threaded_tests "$root/tools/build.sh" tsan-clang -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DKIVO_SANITIZE=thread -DKIVO_WERROR=ON)
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest "$dir" -L threads

echo "== address and undefined sanitizer build"
dir=$("$root/tools/build.sh" asan -DKIVO_SANITIZE=address,undefined -DKIVO_WERROR=ON)
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_ctest "$dir"
