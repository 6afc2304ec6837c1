#!/usr/bin/env bash
# The window program's command line, run as a user or a file manager runs it:
#  - --version and --help answer on the terminal without a display; the
#    help is in Chinese like the window (Qt's translations loaded); a wrong
#    option is refused;
#  - under Xvfb, `plyndra a.txt "b 文件.txt"` (a file manager's "Open With")
#    starts with both in the list: Enter merges them, in that order;
#  - a file that is neither .txt nor .rtf stops the list there, as a drop
#    does: with one row left, Enter merges nothing.
# usage: command_line.sh <plyndra> <version>
set -euo pipefail
program=$1
version=$2
# shellcheck source-path=SCRIPTDIR source=../support/prerequisite.sh
. "$(dirname "$0")/../support/prerequisite.sh"
# shellcheck source-path=SCRIPTDIR source=../support/xvfb.sh
. "$(dirname "$0")/../support/xvfb.sh"

work=$(mktemp -d /tmp/plyndra-cmdline.XXXXXX)
cleanup() {
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# No display at all.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
out=$("${nodisplay[@]}" "$program" --version) || fail "--version exited with $?"
[ "$out" = "plyndra $version" ] || fail "--version printed '$out'"
out=$("${nodisplay[@]}" "$program" --help) || fail "--help exited with $?"
case $out in
  用法：*"[文件...]"*"-v, --version"*) ;;
  *) fail "--help printed: $out" ;;
esac

command -v Xvfb >/dev/null || missing "Xvfb is not installed (scripts/deps.sh test installs it)"
command -v xdotool >/dev/null || missing "xdotool is not installed (scripts/deps.sh test installs it)"
start_xvfb "$work"
export HOME=$work XDG_CONFIG_HOME=$work/config LC_ALL=C.UTF-8

# An option neither the program nor Qt knows is refused before any window.
status=0
err=$(QT_QPA_PLATFORM=xcb timeout 20 "$program" --no-such-option 2>&1 >/dev/null) || status=$?
[ "$status" = 1 ] || fail "a wrong option exited with $status"
case $err in
  plyndra:*no-such-option*) ;;
  *) fail "a wrong option printed: $err" ;;
esac

# A copy of the program, so that its Config.ini (beside the program file) is
# a temporary one.
mkdir "$work/app" "$work/files" "$work/out"
cp "$program" "$work/app/plyndra"
printf '[Main]\nLastFolder=%s/\nKeepOnTop=False\nAddFileName=False\nAddBlankLine=False\n' \
  "$work/out" >"$work/app/Config.ini"
printf 'A' >"$work/files/a.txt"
printf 'B' >"$work/files/b 文件.txt"
printf 'C' >"$work/files/c.doc"

# run_and_press_enter <argument>...: starts the window in the files' folder,
# presses Enter in it, and closes it.
run_and_press_enter() {
  (cd "$work/files" && QT_QPA_PLATFORM=xcb exec "$work/app/plyndra" "$@") >"$work/app.log" 2>&1 &
  app_pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Plyndra' | head -1) ||
    fail "the window did not appear: $(cat "$work/app.log")"
  sleep 0.5
  xdotool windowfocus --sync "$wid" key Return
  sleep 1
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

run_and_press_enter a.txt "$work/files/b 文件.txt"
merged=$work/out/NewText.txt
[ -f "$merged" ] || fail "Enter merged nothing: the files did not start in the list"
[ "$(od -An -c "$merged" | tr -s ' ')" = " 357 273 277 A \r \n B \r \n" ] ||
  fail "the merge holds: $(od -An -c "$merged")"
rm "$merged"

run_and_press_enter a.txt c.doc "b 文件.txt"
[ ! -e "$merged" ] || fail "c.doc did not stop the list: Enter merged $(cat "$merged")"
echo "PASS: --version, --help and a wrong option; files from the command line, c.doc refused"
