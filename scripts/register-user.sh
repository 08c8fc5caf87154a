#!/usr/bin/env bash
# Makes sure clients on this machine (the configurator's monitor, other OPC clients) find the
# runtime program given: when neither the current user's nor the machine's classes name it as the
# DA server's local server, it registers its classes for the current user (-RegServerPerUser).
# Says in one line what it found or did; ends with a non-zero code when the registration failed.
#   scripts/register-user.sh <program>
set -euo pipefail
program=$(realpath "$1")
# The DA server's class id (runtime/quarnel.h).
class='{3F6A9C21-5B7D-4E18-8C2A-610D94B73E01}'
# The folders of the registry store's hives, chosen as the store chooses them.
state=${XDG_STATE_HOME:-}
[[ $state == /* ]] || state=$HOME/.local/state
if [ -n "${QUARNEL_REGISTRY_DIR:-}" ]; then
  machine=$QUARNEL_REGISTRY_DIR user=$QUARNEL_REGISTRY_DIR
else
  user=$state/quarnel machine=$user
  if [ -d /var/lib/quarnel ] || [ -w /var/lib ]; then machine=/var/lib/quarnel; fi
fi
# Whether a hive's LocalServer32 key of the class has the program as its default value.
names_program() {
  [ -f "$1" ] && KEY="[$2\\classes\\clsid\\$class\\localserver32]" VALUE="@=sz:\"$program" awk '
    /^\[/ { inside = tolower($0) == tolower(ENVIRON["KEY"]); next }
    inside && (index($0, ENVIRON["VALUE"] "\"") == 1 || index($0, ENVIRON["VALUE"] "\\0\"") == 1) { found = 1 }
    END { exit !found }' "$1"
}
if names_program "$user/HKCU.reg" software || names_program "$machine/HKLM.reg" software; then
  echo "the runtime's classes are registered"
elif "$program" -RegServerPerUser; then
  echo "registered the runtime's classes for the current user ($program -RegServerPerUser; registry folder $user)"
else
  echo "registering the runtime's classes for the current user failed ($program -RegServerPerUser)" >&2
  exit 1
fi
