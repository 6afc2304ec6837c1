# shellcheck shell=bash
# Sourced by shell tests that run a program on a real X display.

xvfb_pid=""
wm_pid=""
app_pid=""

# start_xvfb <work folder>: starts Xvfb on a free display (its number written
# to descriptor 3), exports DISPLAY and a private XDG_RUNTIME_DIR, and sets
# xvfb_pid. Needs Xvfb (scripts/deps.sh test).
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || { echo "Xvfb did not start:"; cat "$1/xvfb.log"; exit 1; }
  DISPLAY=":$(cat "$1/display")"
  XDG_RUNTIME_DIR=$1/runtime
  export DISPLAY XDG_RUNTIME_DIR
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# start_window_manager <work folder>: starts openbox on the display of
# start_xvfb, sets wm_pid, and waits until it manages the screen. Needs
# openbox and xprop (scripts/deps.sh test).
start_window_manager() {
  # On a busy machine the display may not take clients at once: an openbox
  # that could not open it has ended, and is started again.
  for _ in $(seq 100); do
    if [ -z "$wm_pid" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
      openbox --sm-disable >"$1/openbox.log" 2>&1 &
      wm_pid=$!
    fi
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start:"
  cat "$1/openbox.log"
  exit 1
}

# stop_x: for the test's clean-up, ends the program under test (app_pid,
# set by the test), the window manager and Xvfb, and waits for them.
stop_x() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
