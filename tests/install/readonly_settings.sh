#!/usr/bin/env bash
# An installed copy in a folder nobody may write (as after a system-wide
# install): its settings come from, and go to, the per-user configuration
# folder, and no Config.ini appears beside the programs.
#  - plyndra-merge reads CodePage=936 from the per-user Config.ini: a UTF-8
#    input comes out in GBK.
#  - the window, started with no Config.ini anywhere, stores 前端显示
#    switched off by real key presses under Xvfb in the per-user Config.ini.
# Root can write any folder whatever its mode, so as root the folder is made
# read-only by a read-only bind mount in a mount namespace of its own, or,
# where no namespace can be made, the programs run as an unprivileged user.
# usage: readonly_settings.sh <install root> (the prefix, holding bin/)
set -euo pipefail
root=$1
bin=$root/bin
# shellcheck source-path=SCRIPTDIR source=../support/prerequisite.sh
. "$(dirname "$0")/../support/prerequisite.sh"
# shellcheck source-path=SCRIPTDIR source=../support/xvfb.sh
. "$(dirname "$0")/../support/xvfb.sh"

work=$(mktemp -d /tmp/plyndra-readonly.XXXXXX)
cleanup() {
  stop_x
  chmod -R u+w "$bin" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

export HOME=$work/home XDG_CONFIG_HOME=$work/config LC_ALL=C.UTF-8
mkdir -p "$HOME"
per_user=$XDG_CONFIG_HOME/plyndra/Config.ini

# "${in_readonly[@]}" COMMAND...: runs COMMAND with bin/ read-only (as the same
# process, so that $! of a command in the background is the program's).
if [ "$(id -u)" = 0 ]; then
  # shellcheck disable=SC2016 # the inner shell expands $0 and $@
  in_readonly=(unshare --mount --propagation private -- sh -c
    'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && exec "$@"' "$bin")
  if ! "${in_readonly[@]}" true 2>/dev/null; then
    # No mount namespace here (a container without CAP_SYS_ADMIN): run the
    # programs as an unprivileged user instead, for whom root's bin/ is
    # read-only as it is after a system-wide install.
    command -v setpriv >/dev/null || missing "neither unshare --mount nor setpriv works here"
    chmod 777 "$work"
    mkdir -p "$XDG_CONFIG_HOME"
    chown 65534:65534 "$HOME" "$XDG_CONFIG_HOME"
    in_readonly=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  fi
else
  chmod a-w "$bin"
  in_readonly=()
fi
"${in_readonly[@]}" touch "$bin/probe" 2>/dev/null && fail "the test could not make $bin read-only"

# plyndra-merge reads the per-user file.
rm -f "$bin/Config.ini"
mkdir -p "$(dirname "$per_user")"
printf '[Main]\r\nCodePage=936\r\n' >"$per_user"
printf '\xef\xbb\xbf\xe4\xb8\xad\xe6\x96\x87\n' >"$work/a.txt"   # 中文 with a byte-order mark
printf 'x\n' >"$work/b.txt"
"${in_readonly[@]}" "$bin/plyndra-merge" --output "$work/out.txt" "$work/a.txt" "$work/b.txt" >/dev/null ||
  fail "plyndra-merge failed"
[ "$(od -An -tx1 "$work/out.txt" | tr -d ' \n')" = d6d0cec40d0a780d0a ] ||
  fail "plyndra-merge did not read CodePage=936 from $per_user: $(od -An -tx1 "$work/out.txt")"
[ ! -e "$bin/Config.ini" ] || fail "plyndra-merge made $bin/Config.ini"
echo "PASS: plyndra-merge read the per-user Config.ini"

# The window writes to the per-user folder.
command -v Xvfb >/dev/null || missing "Xvfb is not installed (scripts/deps.sh test installs it)"
command -v xdotool >/dev/null || missing "xdotool is not installed (scripts/deps.sh test installs it)"
rm -r "$XDG_CONFIG_HOME"
start_xvfb "$work"

QT_QPA_PLATFORM=xcb "${in_readonly[@]}" "$bin/plyndra" >"$work/app.log" 2>&1 &
app_pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Plyndra' | head -1) ||
  fail "the window did not appear: $(cat "$work/app.log")"
xdotool windowfocus --sync "$wid"
# From the list, Tab reaches 上移 and then 前端显示 (on by default); Space
# clears it, and the window stores that.
for key in Tab Tab space; do
  xdotool key "$key"
  sleep 0.2
done
for _ in $(seq 50); do [ -e "$per_user" ] && break; sleep 0.1; done
[ ! -e "$bin/Config.ini" ] || fail "the window made $bin/Config.ini"
grep -q '^KeepOnTop=False' "$per_user" 2>/dev/null ||
  fail "the window did not store 前端显示 in $per_user (Tab, Tab, Space from the list)"
echo "PASS: the window stored its settings in the per-user Config.ini"
