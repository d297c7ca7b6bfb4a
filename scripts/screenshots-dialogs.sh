#!/usr/bin/env bash
# Drives the program as a user under Xvfb with the built-in simulated gateway (--demo):
# opens the gateway settings dialog with its expert section, changes a value, opens the
# about dialog, saves the configuration to a file and writes it back, and crops the
# screenshots of the settings, progress and about dialogs into docs/.
# Needs the program built in build/ and the packages xvfb, xdotool, openbox, imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" --inside
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/rt HOME=$work/home XDG_CONFIG_HOME=$work/cfg TMPDIR=$work/tmp
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$XDG_CONFIG_HOME" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
build/src/linkora-tool --demo >"$work/program.log" 2>&1 &
program=$!
trap 'kill $program $wm 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 5

main=$(xdotool search --sync --name "LINKORA Tool V1.09.3" | head -1)
eval "$(xdotool getwindowgeometry --shell "$main")"
mx=$X
my=$Y
# Positions relative to the corner xdotool reports for the main window under openbox.
click() { xdotool mousemove $((mx + $1)) $((my + $2)) click 1; sleep "${3:-1}"; }
crop() { # window name, output
  local id
  id=$(xdotool search --name "$1" | tail -1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  echo "$1: $X $Y $WIDTH $HEIGHT"
  # With openbox, xdotool reports the client 22 pixels low; the title bar is 20 pixels high.
  import -window root -crop "$((WIDTH + 2))x$((HEIGHT + 25))+$((X - 1))+$((Y - 43))" +repage "$2"
}

click 83 308 1.5                      # "Edit" under "Port settings"
click 151 -13 0.8                     # "Settings" menu
click 196 29 1.5                      # "Expert settings..."
dialog=$(xdotool search --name "Gateway settings" | tail -1)
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 110)) $((Y + 97)) click 1    # COM 0 parity
sleep 0.7
xdotool key Down Down Return
sleep 1
crop "Gateway settings" docs/settings-dialog.png
xdotool key Escape
sleep 0.8
click 450 -13 1.5                     # "About"
crop "About LINKORA Tool" docs/about-dialog.png
xdotool key Return
sleep 0.8

xdotool key ctrl+s
sleep 2
xdotool type --delay 20 "$work/backup"
xdotool key Return
sleep 1.5
xdotool key ctrl+o
sleep 2
xdotool type --delay 20 "$work/backup.bin"
xdotool key Return
sleep 1.5
xdotool key shift+Tab space           # "OK" of the confirmation
sleep 6
crop "Import from file" docs/progress-dialog.png
echo "screenshots written to docs/"
