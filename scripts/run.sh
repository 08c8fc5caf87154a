#!/usr/bin/env bash
# The main job: install what is needed, build the runtime server and the template configuration
# database (no tests, no benchmarks) and run the server in the foreground with the given switches.
# When it serves (no switch, or -Embedding), it first registers the runtime's classes for the current
# user unless they are registered for this program (scripts/register-user.sh, which says so in the
# first line), so that the configurator's monitor and other clients on this machine find it; and the
# resolver service runs beside it: it answers clients on other machines when the registry value
# "RemoteAccess" is 1 and ends at once otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
QUARNEL_TARGETS="Quarnel QuarnelResolver quarnel_template_database" "$root/scripts/build.sh" build-run -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=OFF
serving=1
for argument in "$@"; do
  case "${argument#[-/]}" in
    [Ee]mbedding) ;;
    *) serving=0 ;;
  esac
done
if [ "$serving" = 1 ]; then
  registration=$("$root/scripts/register-user.sh" "$root/build-run/runtime/Quarnel")
  echo "run.sh: $registration" >&2
  "$root/build-run/platform/QuarnelResolver" &
  resolver=$!
  trap 'kill "$resolver" 2>/dev/null || true' EXIT
  "$root/build-run/runtime/Quarnel" "$@"
else
  exec "$root/build-run/runtime/Quarnel" "$@"
fi
