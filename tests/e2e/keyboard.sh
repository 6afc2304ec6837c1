#!/usr/bin/env bash
# Real key presses and the progress dialog under a window manager: starts the
# main window (through the test harness, with slow merges) on a display of
# its own with openbox, drops two files on the list, and then, with keys and
# clicks from xdotool: Tab from the list reaches 上移 and Shift+Tab comes
# back; two merges each show the progress dialog centred on the window, and
# Escape cancels them; Delete removes the current row.
# usage: keyboard.sh <plyndra_e2e_harness> <xdnd-drop>
set -euo pipefail
harness=$1
xdnd=$2
# shellcheck source-path=SCRIPTDIR source=../support/prerequisite.sh
. "$(dirname "$0")/../support/prerequisite.sh"
# shellcheck source-path=SCRIPTDIR source=../support/xvfb.sh
. "$(dirname "$0")/../support/xvfb.sh"
command -v Xvfb >/dev/null || missing "Xvfb is not installed (scripts/deps.sh test installs it)"
command -v xdotool >/dev/null || missing "xdotool is not installed (scripts/deps.sh test installs it)"
for tool in xwininfo xprop; do
  command -v "$tool" >/dev/null || missing "$tool is not installed (x11-utils; scripts/deps.sh test installs it)"
done
command -v openbox >/dev/null || missing "openbox is not installed (scripts/deps.sh test installs it)"
[ -x "$xdnd" ] || missing "the drag source $xdnd is missing"

work=$(mktemp -d /tmp/plyndra-keys.XXXXXX)
cleanup() {
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
start_window_manager "$work"
display=$DISPLAY
export HOME=$work XDG_CONFIG_HOME=$work/config

mkdir "$work/files" "$work/out"
# Sixteen reads of a mebibyte, 100 ms each: the merge runs well past the
# dialog's half-second delay.
head -c $((8 << 20)) /dev/zero | tr '\0' 'x' >"$work/files/a.txt"
cp "$work/files/a.txt" "$work/files/b.txt"
printf '[Main]\nLastFolder=%s/\nKeepOnTop=False\n' "$work/out" >"$work/Config.ini"

QT_QPA_PLATFORM=xcb "$harness" "$work/Config.ini" --slow-merge >"$work/report" 2>"$work/err" &
app_pid=$!

fail() {
  echo "FAIL: $*. The window's report:"
  cat "$work/report" "$work/err"
  exit 1
}
# wait_for <pattern> <count> <seconds>: until <count> lines of the window's
# report match <pattern>.
wait_for() {
  for _ in $(seq $(($3 * 10))); do
    count=$(grep -c -E "$1" "$work/report" 2>/dev/null) || count=0
    [ "$count" -ge "$2" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the window did not report '$1' ($2 times)"
}
target() { sed -n "s/^target $1 \([0-9-]*\) \([0-9-]*\)$/\1 \2/p" "$work/report"; }
last_focus() { sed -n 's/^focus //p' "$work/report" | tail -1; }
expect_focus() {
  for _ in $(seq 30); do [ "$(last_focus)" = "$1" ] && return 0; sleep 0.1; done
  fail "$2: the focus is on '$(last_focus)', not on $1"
}
# centre <window id>: the middle of its client area, as "x y".
centre() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x + int(w / 2), y + int(h / 2) }'
}

wait_for '^target firstRow ' 1 30
# The window's target points are taken once the window manager has placed it.
sleep 0.5
"$xdnd" --display "$display" --to "$(target fileList | tr ' ' ,)" "$work/files/a.txt" \
  "$work/files/b.txt" >/dev/null
wait_for '^end$' 1 20
main=$(xdotool search --name 'Plyndra V1.2' | head -1)

# shellcheck disable=SC2046 # "x y" as two arguments
xdotool mousemove $(target firstRow) click 1
expect_focus fileList "a click on the first row"
xdotool key Tab
expect_focus moveUpButton "Tab from the list with rows"
xdotool key shift+Tab
expect_focus fileList "Shift+Tab from 上移"

for round in 1 2; do
  # shellcheck disable=SC2046
  xdotool mousemove $(target mergeButton) click 1
  wait_for '^dialog shown$' "$round" 20
  sleep 0.5
  dialog=$(xdotool search --onlyvisible --name '正在合并' | head -1)
  [ -n "$dialog" ] || fail "merge $round: no progress dialog on the screen"
  read -r mx my <<<"$(centre "$main")"
  read -r dx dy <<<"$(centre "$dialog")"
  if [ $((mx - dx)) -lt -2 ] || [ $((mx - dx)) -gt 2 ] || [ $((my - dy)) -lt -2 ] ||
    [ $((my - dy)) -gt 2 ]; then
    fail "merge $round: the dialog's middle is at $dx,$dy, the window's at $mx,$my"
  fi
  xdotool key Escape
  wait_for '^merged' "$round" 20
  [ "$(grep '^merged' "$work/report" | tail -1)" = "merged " ] ||
    fail "merge $round: Escape did not cancel the merge"
  [ -z "$(ls -A "$work/out")" ] || fail "merge $round: a cancelled merge left $(ls -A "$work/out")"
done

# shellcheck disable=SC2046
xdotool mousemove $(target firstRow) click 1
expect_focus fileList "a click on the first row"
xdotool key Delete
wait_for '^rows 1$' 1 10
echo "PASS: Tab and Shift+Tab, two progress dialogs centred and cancelled by Escape, Delete"
