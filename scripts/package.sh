#!/usr/bin/env bash
# Makes the Debian package of the program and checks it: a Release build in
# build-package/ (or $PLYNDRA_PACKAGE_BUILD_DIR), `cpack -G DEB`, then
#  - the control fields: name, version, section, maintainer, and Depends as
#    dpkg-shlibdeps resolved them from the programs (the Qt, C and C++
#    libraries) plus Qt's platform plugins;
#  - the files: exactly those `cmake --install` puts under /usr.
# Prints the package's path last.
#
# usage: scripts/package.sh [--clean-root DIR]
#          --clean-root DIR: then installs the package with apt-get into a
#          clean Debian 12 made by debootstrap in DIR (made once, reused;
#          needs root, debootstrap and Debian's archive) and runs both
#          programs there.
#        scripts/package.sh --build-dir DIR --out DIR
#          packages an existing build tree into --out instead (the package
#          test of the test run does this).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PLYNDRA_PACKAGE_BUILD_DIR:-$root/build-package}
out=""
clean_root=""
existing_build=false
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=$2; existing_build=true; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --clean-root) clean_root=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: scripts/package.sh [--clean-root DIR] | --build-dir DIR --out DIR" >&2; exit 2 ;;
  esac
done
out=${out:-$build/package}

fail() { echo "FAIL: $*" >&2; exit 1; }

if ! $existing_build; then
  "$root/scripts/deps.sh" build
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLYNDRA_WERROR=ON \
    -DPLYNDRA_BUILD_TESTS=OFF -DPLYNDRA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --parallel "$(nproc)"
fi
# A missing tool skips the package test (exit 77), or fails it under CI.
# shellcheck source-path=SCRIPTDIR source=../tests/support/prerequisite.sh
. "$root/tests/support/prerequisite.sh"
command -v dpkg-shlibdeps >/dev/null || missing "dpkg-shlibdeps is not installed (dpkg-dev; scripts/deps.sh test installs it)"

rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out.log" 2>&1) || { cat "$out.log"; fail "cpack failed"; }
rm -f "$out.log"
debs=("$out"/*.deb)
if [ ${#debs[@]} != 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single .deb in $out"; fi
deb=${debs[0]}

# The control fields.
field() { dpkg-deb --field "$deb" "$1"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(field Package)" = plyndra ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version-1" ] || fail "Version is '$(field Version)', not $version-1"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
# One package name a line, without versions.
depends_names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
  grep -qxF "$package" <<<"$depends_names" || fail "Depends lacks $package: $depends"
done

# The files: what an install with the prefix /usr holds, no more, no less.
staged=$(mktemp -d /tmp/plyndra-staged.XXXXXX)
trap 'rm -rf "$staged"' EXIT
DESTDIR=$staged cmake --install "$build" --prefix /usr >/dev/null
expected=$(cd "$staged" && find . -type f | sort)
packaged=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$packaged" = "$expected" ] ||
  fail "the package's files differ from an install: $(diff <(echo "$expected") <(echo "$packaged") || true)"
for program in plyndra plyndra-merge; do
  grep -qx "./usr/bin/$program" <<<"$packaged" || fail "the package lacks $program"
done

if [ -n "$clean_root" ]; then
  [ "$(id -u)" = 0 ] || fail "--clean-root needs root"
  if [ ! -x "$clean_root/usr/bin/apt-get" ]; then
    command -v debootstrap >/dev/null || fail "debootstrap is missing (apt-get install debootstrap)"
    echo "Making a clean Debian 12 in $clean_root"
    # The archive: $PLYNDRA_DEBIAN_MIRROR, else debootstrap's own default.
    debootstrap --variant=minbase bookworm "$clean_root" ${PLYNDRA_DEBIAN_MIRROR:+"$PLYNDRA_DEBIAN_MIRROR"} \
      >"$clean_root.log" 2>&1 || { tail -20 "$clean_root.log"; fail "debootstrap failed"; }
  fi
  # in_root COMMAND...: runs COMMAND in the clean root, with /proc there only
  # for the command (a mount namespace of its own).
  in_root() {
    # shellcheck disable=SC2016 # the inner shell expands $0 and $@
    unshare --mount --propagation private -- \
      sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' "$clean_root" "$@"
  }
  cp "$deb" "$clean_root/tmp/"
  in_root apt-get update -qq
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" >"$clean_root.install.log" 2>&1 ||
    { tail -20 "$clean_root.install.log"; fail "apt-get could not install the package in the clean root"; }
  printf 'one\n' >"$clean_root/tmp/a.txt"
  printf 'two\n' >"$clean_root/tmp/b.txt"
  in_root env LC_ALL=C.UTF-8 HOME=/tmp plyndra-merge --output /tmp/ab.txt /tmp/a.txt /tmp/b.txt >/dev/null ||
    fail "plyndra-merge did not run in the clean root"
  # UTF-8 (the C.UTF-8 locale) with its byte-order mark, lines ended by CR LF.
  [ "$(od -An -tx1 "$clean_root/tmp/ab.txt" | tr -d ' \n')" = efbbbf6f6e650d0a74776f0d0a ] ||
    fail "plyndra-merge merged wrongly in the clean root: $(od -An -c "$clean_root/tmp/ab.txt")"
  # The window on Qt's offscreen platform: still running after 5 seconds
  # (timeout's 124) means it started.
  status=0
  in_root env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 HOME=/tmp timeout 5 plyndra \
    >"$clean_root.window.log" 2>&1 || status=$?
  [ "$status" = 124 ] || { cat "$clean_root.window.log"; fail "the window did not start in the clean root (exit $status)"; }
  in_root dpkg -r plyndra >/dev/null
  echo "Installed with apt-get in the clean Debian 12 at $clean_root; both programs ran there"
fi
echo "$deb"
