#!/usr/bin/env bash
# The main job: install what is needed, build, and run the runtime server in the foreground.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build
exec "$root/build/runtime/Quarnel" "$@"
