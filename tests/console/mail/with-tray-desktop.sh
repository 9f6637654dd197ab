#!/usr/bin/env bash
# Runs a test program on a real X display that has a notification area: a private Xvfb server
# with the trayer panel on it. Exits 77 (skipped) when either is not installed.
set -uo pipefail
command -v Xvfb >/dev/null && command -v trayer >/dev/null || { echo "Xvfb or trayer missing: skipped"; exit 77; }

workdir=$(mktemp -d)
xvfb_pid=""
panel_pid=""
cleanup() {
  [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the pipe once it accepts connections.
mkfifo "$workdir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
read -r -t 30 display <"$workdir/display" || { echo "Xvfb did not start"; cat "$workdir/xvfb.log"; exit 1; }
export DISPLAY=":$display"

trayer --edge top --align right --widthtype pixel --width 120 --height 24 >"$workdir/panel.log" 2>&1 &
panel_pid=$!

# The test program waits (bounded) for the notification area to appear.
QT_QPA_PLATFORM=xcb "$@"
