#!/usr/bin/env bash
# The main job: install what is needed, build the runtime server and the template configuration
# database (no tests, no benchmarks) and run the server in the foreground with the given switches.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
QUARNEL_TARGETS="Quarnel quarnel_template_database" "$root/scripts/build.sh" build-run -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=OFF
exec "$root/build-run/runtime/Quarnel" "$@"
