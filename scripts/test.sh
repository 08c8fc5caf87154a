#!/usr/bin/env bash
# CI, and the README's test command. Installs what is needed, then:
#   1. builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test (arguments go to this ctest);
#   2. builds with ThreadSanitizer the test programs that run threads and runs each as one process;
#   3. builds the libFuzzer targets with clang and runs each for QUARNEL_FUZZ_SECONDS (60), all at once.
# Each later stage is built while the tests of the one before run (they wait on lines, sockets and child
# processes more than they compute), its build log in its folder. Every stage says how long it took.
# QUARNEL_SKIP_TSAN=1 or QUARNEL_SKIP_FUZZ=1 leave a stage out (for quick runs by hand, never in CI).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
# Paths inside the clone taken as relative: a fresh clone elsewhere reuses what ccache kept of the last one.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

# The test programs whose tests run threads; add a program here when its tests start threads.
tsan_programs=(
  test_platform_kernel
  test_platform_com
  test_platform_registry
  test_platform_serial
  test_platform_rpc
  test_platform_dcom
  test_platform_oledb
  test_runtime_modbus
  test_runtime_core
  test_runtime_addressspace
  test_runtime_da
  test_runtime_configload
  test_runtime_resources
  test_runtime_activation
  test_runtime_ae
  test_configurator_endtoend
  test_configurator_document
  test_configurator_monitor
  test_configurator_activation
  test_configurator_livevalues
)

# Two interfaces with one id would answer each other's QueryInterface.
duplicate_ids=$(grep -rhoE "QUARNEL_INTERFACE_ID\([^)]*\)" platform runtime tests | tr -d ' ' | sort | uniq -d)
if [ -n "$duplicate_ids" ]; then
  echo "interface ids used twice: $duplicate_ids"
  exit 1
fi

# A build started in the background is not left running when the script ends early.
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT

stage_start=$SECONDS
took() {
  echo "   ($1 took $((SECONDS - stage_start)) s)"
  stage_start=$SECONDS
}

# Starts a build in the background, logged to folder/build.log; its process id goes to the named variable.
build_in_background() {
  local folder=$1 variable=$2
  shift 2
  mkdir -p "$folder"
  "$@" >"$folder/build.log" 2>&1 &
  printf -v "$variable" '%s' "$!"
}
# Waits for a background build; on failure shows its log's end and fails.
wait_for_build() {
  local folder=$1 pid=$2
  if ! wait "$pid"; then
    echo "FAILED: the build in $folder (log: $folder/build.log)"
    tail -n 40 "$folder/build.log"
    return 1
  fi
}

tsan_build() {
  QUARNEL_TARGETS="${tsan_programs[*]}" scripts/build.sh build-tsan -DQUARNEL_TSAN=ON -DQUARNEL_BENCH=OFF
}
fuzz_build() {
  if [ ! -f build-fuzz/build.ninja ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_FUZZ=ON \
      -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=OFF >/dev/null
  fi
  cmake --build build-fuzz --target fuzz_targets
}

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_SANITIZE=ON
took "the build"
# ccache makes relative only the paths of files and include folders: a definition holding the clone's
# folder would miss the cache in every later clone.
held=$(grep -oE -e '-D[A-Za-z0-9_]+=[^ ]*' build-asan/compile_commands.json | grep -F "$root" | sort -u || true)
if [ -n "$held" ]; then
  echo "FAILED: compile definitions hold $root (give such paths with quarnel_build_paths):"
  echo "$held"
  exit 1
fi
tsan_pid=""
[ "${QUARNEL_SKIP_TSAN:-0}" = 1 ] || build_in_background build-tsan tsan_pid tsan_build
(
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  cd build-asan
  # Most tests wait on lines, sockets and child processes: on a small machine run more than one per core.
  jobs=$(nproc)
  ((jobs >= 4)) || jobs=4
  ctest --output-on-failure -j "$jobs" "$@"
)
took "the tests"

# Runs commands given as "name|command" in parallel, each logged to folder/name.log; fails when any failed.
run_all() {
  local folder=$1
  shift
  mkdir -p "$folder"
  local pids=() names=() failed=0
  for entry in "$@"; do
    names+=("${entry%%|*}")
    bash -c "${entry#*|}" >"$folder/${entry%%|*}.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "passed: ${names[$i]}"
    else
      echo "FAILED: ${names[$i]} (log: $folder/${names[$i]}.log)"
      tail -n 40 "$folder/${names[$i]}.log"
      failed=1
    fi
  done
  return $failed
}

fuzz_pid=""
if [ "${QUARNEL_SKIP_TSAN:-0}" != 1 ]; then
  echo "== ThreadSanitizer: ${tsan_programs[*]}"
  wait_for_build build-tsan "$tsan_pid"
  took "the rest of the build"
  [ "${QUARNEL_SKIP_FUZZ:-0}" = 1 ] || build_in_background build-fuzz fuzz_pid fuzz_build
  runs=()
  for program in "${tsan_programs[@]}"; do
    runs+=("$program|cd '$root/build-tsan/tests' && TSAN_OPTIONS='halt_on_error=1 second_deadlock_stack=1' ./$program")
  done
  run_all build-tsan/logs "${runs[@]}"
  took "the programs"
fi

if [ "${QUARNEL_SKIP_FUZZ:-0}" != 1 ]; then
  seconds=${QUARNEL_FUZZ_SECONDS:-60}
  echo "== libFuzzer: every fuzz target for $seconds s"
  [ -n "$fuzz_pid" ] || build_in_background build-fuzz fuzz_pid fuzz_build
  wait_for_build build-fuzz "$fuzz_pid"
  took "the rest of the build"
  runs=()
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus" build-fuzz/artifacts
    # Inputs up to 1 MiB from the start: hostile files are large, and the default of 4 KB, grown slowly,
    # never reaches their limits.
    runs+=("$name|'$root/$target' -max_total_time=$seconds -max_len=1048576 -len_control=0 -timeout=60 \
      -artifact_prefix='$root/build-fuzz/artifacts/$name-' '$root/$corpus'")
  done
  [ ${#runs[@]} -gt 0 ] || { echo "no fuzz targets were built"; exit 1; }
  run_all build-fuzz/logs "${runs[@]}"
  took "the fuzzing"
fi
