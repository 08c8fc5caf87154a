#!/usr/bin/env bash
# Configures and builds one build folder.
#   scripts/build.sh [folder] [extra cmake arguments...]
# Default folder: build (Release with debug info). Targets can be limited with QUARNEL_TARGETS="a b".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
cd "$root"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build "$dir" ${QUARNEL_TARGETS:+--target $QUARNEL_TARGETS}
