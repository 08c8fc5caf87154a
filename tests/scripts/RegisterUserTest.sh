#!/usr/bin/env bash
# scripts/register-user.sh on registry folders of its own: it registers the runtime's classes for
# the current user only when no hive names this program as the DA server's local server.
#   tests/scripts/RegisterUserTest.sh <built runtime program>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # what, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAILED $1: expected \"$2\", got \"$3\""
    failures=$((failures + 1))
  fi
}
run() { QUARNEL_REGISTRY_DIR=$1 "$root/scripts/register-user.sh" "$program"; }
registered="registered the runtime's classes for the current user ($program -RegServerPerUser; registry folder"
key="[Software\\Classes\\CLSID\\{3F6A9C21-5B7D-4E18-8C2A-610D94B73E01}\\LocalServer32]"
user_names() { grep -A1 -F "$key" "$1/HKCU.reg" 2>/dev/null | tail -n 1; }

# An empty registry folder: registered for the user, once.
mkdir "$work/empty"
check "empty: the line" "$registered $work/empty)" "$(run "$work/empty")"
check "empty: the user's class" "@=sz:\"$program\\0\"" "$(user_names "$work/empty")"
check "empty, again" "the runtime's classes are registered" "$(run "$work/empty")"

# Registered for the machine: left alone.
mkdir "$work/machine"
QUARNEL_REGISTRY_DIR=$work/machine "$program" -RegServer
check "machine: the line" "the runtime's classes are registered" "$(run "$work/machine")"
check "machine: no user's class" "" "$(user_names "$work/machine")"

# Registered for another program (an older build elsewhere): this one is registered for the user.
mkdir "$work/other"
sed "s|$program|/elsewhere/Quarnel|" "$work/empty/HKCU.reg" >"$work/other/HKCU.reg"
check "other: the line" "$registered $work/other)" "$(run "$work/other")"
check "other: the user's class" "@=sz:\"$program\\0\"" "$(user_names "$work/other")"

# A registration that fails (the folder cannot be written) ends with a failure.
mkdir "$work/locked" && chmod 500 "$work/locked"
if [ "$(id -u)" != 0 ]; then
  if run "$work/locked" 2>/dev/null; then echo "FAILED locked: a failed registration ended well"; failures=$((failures + 1)); fi
fi
chmod 700 "$work/locked"

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
