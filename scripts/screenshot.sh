#!/usr/bin/env bash
# Makes docs/screenshot.png: the program on a display of its own (Xvfb) under
# a window manager (openbox, whose title bar shows the window's icon), with
# its own temporary settings, three files dropped on its list from another
# process (and a fourth that it refuses), captured with its frame by
# ImageMagick's import.
# usage: scripts/screenshot.sh   (build first: scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PLYNDRA_BUILD_DIR:-$root/build}
xdnd=${XDND_DROP:-$root/../shared/tools/xdnd-drop}
out=$root/docs/screenshot.png

for tool in Xvfb openbox xdotool xwininfo xprop import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/deps.sh test" >&2; exit 2; }
done
[ -x "$build/plyndra" ] || { echo "no $build/plyndra: run scripts/build.sh" >&2; exit 2; }
[ -x "$xdnd" ] || { echo "the drag source $xdnd is missing (set XDND_DROP)" >&2; exit 2; }

work=$(mktemp -d /tmp/plyndra-shot.XXXXXX)
# shellcheck source-path=SCRIPTDIR source=../tests/support/xvfb.sh
. "$root/tests/support/xvfb.sh"
cleanup() {
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
start_window_manager "$work"
export HOME=$work XDG_CONFIG_HOME=$work/config

# A copy of the program, so that its Config.ini (beside the program file) is
# a temporary one.
mkdir "$work/app" "$work/files"
cp "$build/plyndra" "$work/app/"
printf '[Main]\nLastFolder=/home/user/合并结果/\n' >"$work/app/Config.ini"
head -c 2048 /dev/zero >"$work/files/第一章.txt"
head -c 1536 /dev/zero >"$work/files/notes.rtf"
head -c 6 /dev/zero >"$work/files/readme.TXT"
printf 'x' >"$work/files/报告.doc"

QT_QPA_PLATFORM=xcb "$work/app/plyndra" >/dev/null 2>&1 &
app_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name 'Plyndra V1.2' | head -1)
sleep 0.5
x=$(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left X: *//p')
y=$(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left Y: *//p')
# The middle of the list, in the drop box at the top of the window.
"$xdnd" --display "$DISPLAY" --to "$((x + 350)),$((y + 160))" \
  "$work/files/第一章.txt" "$work/files/notes.rtf" "$work/files/readme.TXT" >/dev/null
# A file that is refused, so the status line shows its message.
"$xdnd" --display "$DISPLAY" --to "$((x + 350)),$((y + 160))" "$work/files/报告.doc" >/dev/null
# The second row made current, and the pointer out of the way.
xdotool mousemove "$((x + 200))" "$((y + 135))" click 1 mousemove 1 1
sleep 0.5
mkdir -p "$root/docs"
import -frame -window "$wid" "$out"
echo "wrote $out"
