#!/usr/bin/env bash
# Shows the real configurator under a virtual X server and saves a PNG of each of its main
# states, for people to look at (not part of CI):
#   scripts/screens.sh [folder]        (default: build-run/screens)
# splash.png      the splash window, just after the start (a window of its own, which a grab of the
#                 screen shows black)
# window.png      the main window on a sample database made from the template (a port, two devices,
#                 a folder and data items)
# toolbars.png    the window filling the 1024x768 screen with both toolbars shown (View > Toolbars >
#                 Data Manipulation Buttons), the pointer resting on the Global Refresh button: its
#                 prompt in the status bar
# tooltip.png     that button's tooltip (a window of its own, which a grab of the screen shows black)
# tree.png        the tree expanded down to the data items
# details.png     the list in details (F10)
# large-icons.png the list in large icons (F7)
# about.png       the About box
# monitor.png     the monitor pane (F12) on the folder's items, live values served by the runtime
#                 program (simulated signals), which F12 starts
# missing.png     the box for a database on the command line that cannot be opened
# The journey from nothing to live values, as the README gives it (by the keyboard), one picture a step:
# journey-1-new.png        File > New: the new database's template levels
# journey-2-port.png       a port made under "Address Space" (Ctrl+T) on its form, "Simulate" applied
# journey-3-device.png     a device below it (Ctrl+D)
# journey-4-folder.png     a folder below the device (Ctrl+F)
# journey-5-conversion.png a linear conversion (Ctrl+E) on its form
# journey-6-item.png       a data item in the folder (Ctrl+I) on its form, "100*Sine(T/10)" applied
# journey-7-monitor.png    File > Make Active, the runtime registered as scripts/run.sh registers it,
#                          F12 on the folder (starting the runtime) and the item's row ticked: its live value
# progress.png    the progress dialog with its animation, while Edit > Multiply makes 50000 items
# It uses a registry folder and a runtime folder of its own, so the user's options and servers stay
# as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build-run/screens}")
"$root/scripts/install-deps.sh"
QUARNEL_TARGETS="QuarnelConfigurator Quarnel quarnel_template_database" \
  "$root/scripts/build.sh" build-run -DQUARNEL_TESTS=OFF -DQUARNEL_BENCH=OFF
program="$root/build-run/configurator/main/QuarnelConfigurator"
runtime="$root/build-run/runtime/Quarnel"

work=$(mktemp -d)
# The runtime programs F12 started (their environment names this run's runtime folder).
end_runtimes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qx "QUARNEL_RUNTIME_DIR=$work/runtime"; then
      pid=${environ#/proc/}
      kill -9 "${pid%/environ}" 2>/dev/null || true
    fi
  done
}
trap 'end_runtimes; rm -rf "$work"' EXIT
mkdir -p "$out" "$work/registry" "$work/runtime"
chmod 700 "$work/runtime"
export QUARNEL_REGISTRY_DIR="$work/registry" QUARNEL_RUNTIME_DIR="$work/runtime"
"$runtime" -RegServer
cp "$root/build-run/schema/QuarnelTemplate.mdb" "$work/plant.mdb"
# The sample objects, each table's ID sequence moved past them.
python3 - "$work/plant.mdb" <<'SAMPLE'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""
INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Line1', 0);
INSERT INTO Devices (ID, ParentID, Name, Sequence, Address) VALUES (1, 1, 'Boiler', 0, 1), (2, 1, 'Pumps', 1, 2);
INSERT INTO Folders (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Tanks', 0);
INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Pressure', 0), (2, 1, 'Temperature', 1),
  (3, 1, 'Running', 2);
INSERT INTO DataItems (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Level', 0), (2, 1, 'Flow', 1);
-- A simulated line: the folder's items (REAL) follow a sine and a random signal, both monitored.
UPDATE Ports SET Simulate = -1;
UPDATE DataItems SET Simulate = -1, Monitor = -1, UseConversion = 0, ModbusType = 10;
UPDATE DataItems SET SimulationSignal = (SELECT ID FROM SimulationSignals WHERE Name = 'Sine(T)') WHERE ID = 1;
UPDATE DataItems SET SimulationSignal = (SELECT ID FROM SimulationSignals WHERE Name = 'Random') WHERE ID = 2;
UPDATE IDSequences SET ID = 2 WHERE SeqName IN ('Ports', '$Ports', 'Folders', '$Folders');
UPDATE IDSequences SET ID = 3 WHERE SeqName IN ('Devices', '$Devices', 'DataItems', '$DataItems');
UPDATE IDSequences SET ID = 4 WHERE SeqName IN ('DataItemsRoot', '$DataItemsRoot');
""")
db.commit()
SAMPLE

cat >"$work/helpers.sh" <<'HELPERS'
# What both sessions use inside the virtual X server; out names the output folder.
# The screen, or one window with its frame (read from the root, a dialog over a window comes out black).
grab() {
  if [ $# -gt 1 ]; then xwd -silent -frame -id "$2"; else xwd -silent -root; fi | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1"
  echo "saved $out/$1"
}
# The id of the first window whose name matches, waiting up to 30 s for it. A search fails when a
# window (the splash) goes while it walks the tree: it is simply asked again.
window() {
  local id="" deadline=$((SECONDS + 30))
  while [ -z "$id" ] && ((SECONDS < deadline)); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] || sleep 0.2
  done
  [ -n "$id" ] && echo "$id"
}
keys() { xdotool windowfocus --sync "$1"; shift; xdotool key --delay 200 "$@"; }
# The tooltip shown now: the small top-level window in view.
grab_tooltip() {
  local id info
  for id in $(xwininfo -root -children | awk '/^     0x/{print $1}'); do
    info=$(xwininfo -id "$id")
    grep -q IsViewable <<<"$info" || continue
    if (($(awk '/Width:/{print $2}' <<<"$info") > 10 && $(awk '/Height:/{print $2}' <<<"$info") < 60)); then
      grab "$1" "$id"
      return
    fi
  done
  echo "no tooltip seen"
}
HELPERS

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
# Runs inside the virtual X server: program, database, output folder.
set -euo pipefail
program=$1 database=$2 out=$3
source "$(dirname "$0")/helpers.sh"
# A window manager draws the title bars and keeps the splash on top.
openbox &
sleep 1

"$program" "$database" &
pid=$!
main=$(window "plant.mdb - QuarnelConfigurator")
# The splash: the program's window named after the program alone.
splash=""
for id in $(xdotool search --onlyvisible --class QuarnelConfigurator 2>/dev/null); do
  [ "$(xdotool getwindowname "$id")" = QuarnelConfigurator ] && splash=$id
done
if [ -n "$splash" ]; then grab splash.png "$splash"; else echo "no splash seen"; fi
sleep 4  # the splash stays 3 s
grab window.png
xdotool windowmove --sync "$main" 0 0 windowsize --sync "$main" 1024 720
keys "$main" alt+v
sleep 0.5
xdotool key Return
sleep 0.5
xdotool key d
sleep 1
# The Global Refresh button: the standard bar's 16th button, after six separators.
xdotool mousemove --window "$main" 10 200 sleep 0.3 mousemove --window "$main" 435 33
sleep 2
grab toolbars.png
grab_tooltip tooltip.png
xdotool mousemove --window "$main" 500 400
# The tree: from its first item, every level below it expanded.
keys "$main" alt+Home asterisk
sleep 1
grab tree.png
keys "$main" F10
sleep 1
grab details.png
keys "$main" F7
sleep 1
grab large-icons.png
keys "$main" alt+h a
about=$(window "About QuarnelConfigurator")
sleep 1
grab about.png "$about"
xdotool key Return
sleep 0.5
# The folder's items (typed to find it in the expanded tree), F12, and the database made the
# runtime's when asked.
keys "$main" alt+Home
xdotool type --delay 100 Tanks
keys "$main" F12
offer=$(window "^QuarnelConfigurator$")
sleep 1
keys "$offer" alt+y
sleep 5
grab monitor.png
keys "$main" F12 alt+f x
wait "$pid"

"$program" /nowhere/missing.mdb &
pid=$!
box=$(window "^QuarnelConfigurator$")
sleep 4
grab missing.png
keys "$box" Return
if wait "$pid"; then echo "the program should have ended with a failure"; exit 1; fi
SESSION

xvfb-run -a -s "-screen 0 1024x768x24" \
  bash "$work/session.sh" "$program" "$work/plant.mdb" "$out"

cat >"$work/journey.sh" <<'JOURNEY'
#!/usr/bin/env bash
# Runs inside the virtual X server: program, runtime, the registration script, new database, output
# folder. The registry folder is empty: the program starts on a new document.
set -euo pipefail
program=$1 runtime=$2 register=$3 database=$4 out=$5
source "$(dirname "$0")/helpers.sh"
# A new object under the selected one: its key, then its name typed into the edit that opens.
insert() { keys "$main" "$1"; sleep 1; xdotool type --delay 50 "$2"; xdotool key Return; sleep 1; }
# The tree's object at the end of a path under "Address Space" (a click on the tree's empty foot,
# which opens no rename edit, then Home): each name typed, Right opening the level between them (a
# Right after the last would step into the object's own first child).
select_in_address_space() {
  xdotool mousemove --window "$main" 60 430 click 1
  keys "$main" Home Right
  local name
  for name in "$@"; do
    [ "$name" = "$1" ] || xdotool key Right
    xdotool type --delay 100 "$name"
  done
  sleep 1
}
openbox &
sleep 1
"$program" &
pid=$!
main=$(window "QuarnelConfigurator")
sleep 4
keys "$main" Escape ctrl+n
sleep 2
xdotool type --delay 30 "$database"
xdotool key Return Return
sleep 3
main=$(window "journey.mdb - QuarnelConfigurator")
grab journey-1-new.png
# A click on "Address Space", the tree's first row.
xdotool mousemove --window "$main" 90 57 click 1
sleep 1
# A new object's form comes up with it (the forms are on from then on), its name field taking the
# typed name and Enter applying it.
insert ctrl+t Line1
keys "$main" alt+s alt+a
sleep 1
grab journey-2-port.png
insert ctrl+d Boiler
grab journey-3-device.png
insert ctrl+f Tank
grab journey-4-folder.png
# The conversion: "Conversions" typed in the tree, which F6 reaches.
keys "$main" F6 Home
xdotool type --delay 100 Conversions
insert ctrl+e Percent
grab journey-5-conversion.png
select_in_address_space Line1 Boiler Tank
insert ctrl+i Level
keys "$main" alt+i
xdotool type --delay 100 "100*Sine(T/10)"
keys "$main" alt+a
sleep 1
grab journey-6-item.png
keys "$main" alt+f m
sleep 1
xdotool key alt+y
sleep 1
# Registered once, as run.sh does; F12 then starts the runtime itself.
"$register" "$runtime"
select_in_address_space Line1 Boiler Tank
keys "$main" F12
sleep 2
# The monitor pane comes before the tree in the panes' round (Shift+F6); a new item is not monitored
# until its row is ticked.
keys "$main" shift+F6 Home space
sleep 5
grab journey-7-monitor.png
keys "$main" F12
sleep 1
# Multiply: 50000 copies of the item, the progress dialog grabbed while it works (the dialog shows
# after half a second, and 3000 copies take less than that).
select_in_address_space Line1 Boiler Tank Level
keys "$main" ctrl+m
multiply=$(window "Multiply Item")
keys "$multiply" alt+n ctrl+a
xdotool type --delay 50 50000
xdotool key Return
# A dialog missed on a loaded machine is said, and the run still ends the program.
if progress=$(window "Multiplying"); then grab progress.png "$progress"; else echo "no progress dialog seen"; fi
# The box that counts the items made ends the multiply (a loaded machine takes a while).
deadline=$((SECONDS + 300))
while xdotool search --onlyvisible --name "Multiplying" >/dev/null 2>&1 && ((SECONDS < deadline)); do sleep 1; done
if box=$(window "^QuarnelConfigurator$"); then keys "$box" Return; else echo "no closing box seen"; fi
sleep 1
keys "$main" alt+f x
sleep 1
xdotool key alt+n || true
wait "$pid" || true
JOURNEY

mkdir -p "$work/journey"
QUARNEL_REGISTRY_DIR="$work/journey" xvfb-run -a -s "-screen 0 1024x768x24" \
  bash "$work/journey.sh" "$program" "$runtime" "$root/scripts/register-user.sh" "$work/journey.mdb" "$out"
