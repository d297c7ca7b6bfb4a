#!/usr/bin/env bash
# Screenshots of the whole screen with the main window on the built-in simulated
# gateway (--demo): on a 1920 x 1080 display scaled to 150 % and on a 1366 x 768 display
# at 100 %, each under its own virtual X server with a window manager, into docs/.
# Whole screens, so that a window cut off by the screen would show.
# Needs the program built in build/ and the packages xvfb, openbox, imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--inside" ]; then
  # One screen: the program opens, polls for a few seconds, and the screen is taken.
  out=$2
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  build/src/linkora-tool --demo >"$TMPDIR/program.log" 2>&1 &
  program=$!
  trap 'kill $program $wm 2>/dev/null || true' EXIT
  sleep 6
  import -window root "$out"
  exit 0
fi

shot() { # width height scale output
  local work
  work=$(mktemp -d)
  mkdir -p "$work/rt" "$work/home" "$work/cfg" "$work/tmp"
  chmod 700 "$work/rt"
  XDG_RUNTIME_DIR=$work/rt HOME=$work/home XDG_CONFIG_HOME=$work/cfg TMPDIR=$work/tmp \
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$3 \
    xvfb-run -a -s "-screen 0 ${1}x${2}x24" bash "$0" --inside "$PWD/$4"
  rm -rf "$work"
  echo "$4"
}

shot 1920 1080 1.5 docs/main-window-1920x1080-150.png
shot 1366 768 1 docs/main-window-1366x768-100.png
