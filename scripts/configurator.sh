#!/usr/bin/env bash
# Builds the configurator alone (no tests, no benchmarks) and starts it:
#   scripts/configurator.sh [database]
# Without a database it opens the one the runtime loads, else a new document. It needs a display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display: set DISPLAY or run it under xvfb-run" >&2
  exit 1
fi
"$root/scripts/install-deps.sh"
QUARNEL_TARGETS=QuarnelConfigurator "$root/scripts/build.sh" build-run -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=OFF
exec "$root/build-run/configurator/main/QuarnelConfigurator" "$@"
