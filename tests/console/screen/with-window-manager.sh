#!/usr/bin/env bash
# Runs a test program on a real X display with a window manager that draws title bars and frames:
# a private Xvfb server (SCREEN_SIZE, 1024x768 unless set) with openbox on it. Exits 77 (skipped)
# when either is not installed.
set -uo pipefail
command -v Xvfb >/dev/null && command -v openbox >/dev/null || { echo "Xvfb or openbox missing: skipped"; exit 77; }

workdir=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the pipe once it accepts connections.
mkfifo "$workdir/display"
Xvfb -displayfd 3 -screen 0 "${SCREEN_SIZE:-1024x768}x24" -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
read -r -t 30 display <"$workdir/display" || { echo "Xvfb did not start"; cat "$workdir/xvfb.log"; exit 1; }
export DISPLAY=":$display"

# A private configuration folder, so the window manager reads no one's settings.
XDG_CONFIG_HOME="$workdir/config" openbox >"$workdir/wm.log" 2>&1 &
wm_pid=$!
# Waits (at most 60 s) until the window manager has taken the screen: a window shown before then
# may stay unframed on a busy machine.
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  kill -0 "$wm_pid" 2>/dev/null || { echo "the window manager ended"; cat "$workdir/wm.log"; exit 1; }
  sleep 0.1
done

# The test program waits (bounded) until the window manager frames its first window.
QT_QPA_PLATFORM=xcb "$@"
status=$?
[ $status -ne 0 ] && cat "$workdir/wm.log"
exit $status
