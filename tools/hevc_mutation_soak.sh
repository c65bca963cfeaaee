#!/usr/bin/env bash
# tools/hevc_mutation_soak.sh [MINUTES] [MUTATIONS_PER_ROW]: runs the damaged
# stream harness of the HEVC decoder tests (tests/hevcdec/damaged_streams_test.cpp)
# under ASan and UBSan for about MINUTES (default 30), seed after seed, with
# MUTATIONS_PER_ROW mutations of every row of the stream table per seed
# (default 20). Not part of CI. Each failing seed's output is kept in
# $KIVO_SOAK_DIR (default /tmp/hevc_soak); the last line sums up.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
per_row=${2:-20}
out=${KIVO_SOAK_DIR:-/tmp/hevc_soak}
mkdir -p "$out"
dir=$(KIVO_JOBS=${KIVO_JOBS:-3} KIVO_TARGETS=test_hevcdec "$root/tools/build.sh" asan -DKIVO_SANITIZE=address,undefined | tail -1) || exit 1
end=$(( $(date +%s) + minutes * 60 ))
seed=${KIVO_SOAK_FIRST_SEED:-1}
runs=0 failed=0 start=$(date +%s)
while [ "$(date +%s)" -lt "$end" ]; do
  log="$out/seed_$seed.log"
  # A run is bounded too: a hang shows as a timeout.
  if KIVO_HEVC_MUTATIONS=$per_row KIVO_HEVC_MUTATION_SEED=$seed timeout 3600 \
      "$dir/bin/test_hevcdec" --gtest_filter='Shards/DamagedStreams.*' >"$log" 2>&1; then
    rm -f "$log"
  else
    failed=$((failed + 1))
    echo "seed $seed failed: $log"
  fi
  runs=$((runs + 1))
  seed=$((seed + 1))
done
rows=$(python3 "$root/tools/hevc_streams.py" --list | wc -l)
echo "soak: $runs seeds x $rows rows x $per_row mutations in $(( ($(date +%s) - start) / 60 )) min, $failed seeds failed"
[ "$failed" -eq 0 ]
