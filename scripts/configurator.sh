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
# Without a session's runtime folder Qt warns at every start: it gets a private one, the one Qt would
# fall back to. The runtime's socket is still sought where it was without it (/run/quarnel, else
# /tmp/quarnel-<uid>, ours and closed to others), so a runtime that scripts/run.sh started is found and
# not started a second time.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  private() { [ -d "$1" ] && [ ! -L "$1" ] && [ "$(stat -c %u:%a "$1")" = "$(id -u):700" ]; }
  sockets=${QUARNEL_RUNTIME_DIR:-}
  if [ -z "$sockets" ] && ! { [ -w /run/quarnel ] && [ -x /run/quarnel ]; }; then
    sockets=/tmp/quarnel-$(id -u)
    mkdir -m 0700 "$sockets" 2>/dev/null || true
    private "$sockets" || sockets=""
  else
    sockets=${sockets:-/run/quarnel}
  fi
  qt=/tmp/runtime-$(id -un)
  mkdir -m 0700 "$qt" 2>/dev/null || true
  if [ -n "$sockets" ] && private "$qt"; then
    [ "$sockets" = /run/quarnel ] || export QUARNEL_RUNTIME_DIR=$sockets
    export XDG_RUNTIME_DIR=$qt
  fi
fi
exec "$root/build-run/configurator/main/QuarnelConfigurator" "$@"
