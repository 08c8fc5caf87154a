#!/usr/bin/env bash
# Shakes the test suite: stress-ng keeps the machine as busy as a crowded CI host while ctest runs the
# tests many at once and each several times, and then every test program runs as one process. A test
# that fails here without a fault in the code assumes some timing; make it wait for what it assumes.
#   scripts/shake.sh [rounds]   (default 10; each round is one ctest run that repeats every test)
# Settings: QUARNEL_SHAKE_CPU (16) and QUARNEL_SHAKE_IO (4) stress-ng workers, QUARNEL_SHAKE_JOBS (16)
# tests at once, QUARNEL_SHAKE_REPEAT (5) runs of each test per round. Use smaller figures on a shared machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_SANITIZE=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

rounds=${1:-10}
stress-ng --cpu "${QUARNEL_SHAKE_CPU:-16}" --io "${QUARNEL_SHAKE_IO:-4}" --timeout 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true' EXIT

cd build-asan
for round in $(seq "$rounds"); do
  echo "== round $round of $rounds"
  ctest -j "${QUARNEL_SHAKE_JOBS:-16}" --repeat "until-fail:${QUARNEL_SHAKE_REPEAT:-5}" --output-on-failure
done
# Without ctest's split, tests of one program share its process: counters, registries, threads.
echo "== each test program as one process"
for program in tests/test_*; do
  [ -x "$program" ] || continue
  "$program" --gtest_brief=1 >"$program.shake.log" 2>&1 || { echo "FAILED: $program"; tail -n 40 "$program.shake.log"; exit 1; }
  echo "passed: $program"
done
