#!/usr/bin/env bash
# A real drop from another process: starts the main window (through the test
# harness) on a display of its own, drags two files onto the list, switches
# keep-on-top off and on and off with real clicks, drags two files onto the
# option group with the XDND drag source, and checks the rows the window
# reports after each drop and that it kept its one native window.
# usage: xdnd_drop.sh <plyndra_e2e_harness> <xdnd-drop>
set -euo pipefail
harness=$1
xdnd=$2
# shellcheck source-path=SCRIPTDIR source=../support/prerequisite.sh
. "$(dirname "$0")/../support/prerequisite.sh"
command -v Xvfb >/dev/null || missing "Xvfb is not installed (scripts/deps.sh test installs it)"
command -v xdotool >/dev/null || missing "xdotool is not installed (scripts/deps.sh test installs it)"
[ -x "$xdnd" ] || missing "the drag source $xdnd is missing"

work=$(mktemp -d /tmp/plyndra-e2e.XXXXXX)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
display=":$(cat "$work/display")"
export DISPLAY=$display
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

files=$work/files
mkdir "$files"
head -c 1536 /dev/zero >"$files/a.txt"
printf 'rich' >"$files/b 文件.rtf"
printf '' >"$files/c.txt"
head -c 128 /dev/zero >"$files/d.RTF"

QT_QPA_PLATFORM=xcb "$harness" "$work/Config.ini" >"$work/out" 2>"$work/err" &
app_pid=$!

# wait_for <pattern> <count> <seconds>: until <count> lines of the window's
# report match <pattern>.
wait_for() {
  for _ in $(seq $(($3 * 10))); do
    [ "$(grep -c -E "$1" "$work/out" || true)" -ge "$2" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: the window did not report '$1' ($2 times). Its output:"
  cat "$work/out" "$work/err"
  exit 1
}
target() { sed -n "s/^target $1 \([0-9-]*\) \([0-9-]*\)$/\1,\2/p" "$work/out"; }

wait_for '^target dropHint ' 1 30
"$xdnd" --display "$display" --to "$(target fileList)" "$files/a.txt" "$files/b 文件.rtf"
wait_for '^end$' 1 20
[ ! -e "$work/Config.ini" ] || { echo "FAIL: start-up or a drop wrote the settings file"; exit 1; }

wid=$(xdotool search --name 'Plyndra V1.2' | head -1)
box=$(target keepOnTop)
for _ in 1 2 3; do
  xdotool mousemove "${box%,*}" "${box#*,}" click 1
  sleep 0.3
done
grep -q '^KeepOnTop=False' "$work/Config.ini" || { echo "FAIL: keep-on-top clicks not stored"; exit 1; }
[ "$(xdotool search --name 'Plyndra V1.2' | head -1)" = "$wid" ] ||
  { echo "FAIL: keep-on-top re-created the window"; exit 1; }
xwininfo -id "$wid" | grep -q 'Map State: IsViewable' ||
  { echo "FAIL: keep-on-top hid the window"; exit 1; }

"$xdnd" --display "$display" --to "$(target optionsBox)" "$files/c.txt" "$files/d.RTF"
wait_for '^end$' 2 20

# The rows and status reported after the second drop.
actual=$(awk '/^end$/ { n++; next } n == 1 && /^(row|status) /' "$work/out")
expected="row 1|a.txt|1.50 KB|$files/
row 2|b 文件.rtf|0.00 KB|$files/
row 3|c.txt|0.00 KB|$files/
row 4|d.RTF|0.13 KB|$files/
status "
if [ "$actual" != "$expected" ]; then
  echo "FAIL: rows after dropping on the list and on the option group"
  echo "--- expected"; echo "$expected"
  echo "--- actual"; echo "$actual"
  exit 1
fi
echo "PASS: 4 files dropped from another process, on the list and on the option group"
