#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: a normal
# build, a ThreadSanitizer build of the threaded tests, and an
# address/undefined sanitizer build. Stops at the first failure. Warnings are
# errors, and with CI=true a test missing a tool fails instead of skipping.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/install-deps.sh"
jobs=$(nproc)

run_ctest() {
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

echo "== normal build"
dir=$("$root/tools/build.sh" test -DCMAKE_BUILD_TYPE=Release -DKIVO_WERROR=ON)
run_ctest "$dir"

echo "== thread sanitizer build (threaded tests)"
dir=$(KIVO_TARGETS=threaded_tests "$root/tools/build.sh" tsan -DKIVO_SANITIZE=thread -DKIVO_WERROR=ON)
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest "$dir" -L threads

echo "== address and undefined sanitizer build"
dir=$("$root/tools/build.sh" asan -DKIVO_SANITIZE=address,undefined -DKIVO_WERROR=ON)
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_ctest "$dir"
