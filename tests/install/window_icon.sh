#!/usr/bin/env bash
# The installed window carries the program's icon in every size drawn for
# it: the sizes its X window offers in _NET_WM_ICON, which title bars and
# task bars show.
# usage: window_icon.sh <install root> (the prefix, holding bin/) <sizes...>
set -euo pipefail
bin=$1/bin
shift
# shellcheck source-path=SCRIPTDIR source=../support/prerequisite.sh
. "$(dirname "$0")/../support/prerequisite.sh"
# shellcheck source-path=SCRIPTDIR source=../support/xvfb.sh
. "$(dirname "$0")/../support/xvfb.sh"
command -v Xvfb >/dev/null || missing "Xvfb is not installed (scripts/deps.sh test installs it)"
command -v xdotool >/dev/null || missing "xdotool is not installed (scripts/deps.sh test installs it)"
command -v xprop >/dev/null || missing "xprop is not installed (x11-utils; scripts/deps.sh test installs it)"

work=$(mktemp -d /tmp/plyndra-icon.XXXXXX)
cleanup() {
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
export HOME=$work XDG_CONFIG_HOME=$work/config

QT_QPA_PLATFORM=xcb "$bin/plyndra" >"$work/app.log" 2>&1 &
app_pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Plyndra' | head -1) ||
  { echo "FAIL: the window did not appear:"; cat "$work/app.log"; exit 1; }
offered=$(xprop -len 100000000 -id "$wid" _NET_WM_ICON |
  sed -n 's/.*Icon (\([0-9]*\) x \([0-9]*\)).*/\1x\2/p' | sort -n | tr '\n' ' ')
expected=$(for size in "$@"; do echo "${size}x$size"; done | sort -n | tr '\n' ' ')
if [ "$offered" != "$expected" ]; then
  echo "FAIL: the window offers the icon sizes '$offered', not '$expected'"
  exit 1
fi
echo "PASS: the window carries the icon in the sizes $offered"
