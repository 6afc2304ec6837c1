# shellcheck shell=bash
# Sourced by shell tests that need a real X display.

# start_xvfb <work folder>: starts Xvfb on a free display (its number written
# to descriptor 3), exports DISPLAY and a private XDG_RUNTIME_DIR, and sets
# xvfb_pid for the caller's clean-up. Needs Xvfb (scripts/deps.sh test).
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log" &
  # shellcheck disable=SC2034 # for the caller's clean-up
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || { echo "Xvfb did not start:"; cat "$1/xvfb.log"; exit 1; }
  DISPLAY=":$(cat "$1/display")"
  XDG_RUNTIME_DIR=$1/runtime
  export DISPLAY XDG_RUNTIME_DIR
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}
