#!/usr/bin/env bash
# What `cmake --install` gives the desktop: a desktop entry that
# desktop-file-validate passes, an AppStream description that
# appstreamcli validate-tree passes together with that entry, the icon the
# entry names in every size, and manual pages that render without warnings
# and document every option that `plyndra-merge --help` lists.
# usage: desktop_files.sh <root> <app id> <icon sizes...>
#   (<root>: the DESTDIR of an install with the prefix /usr)
set -euo pipefail
root=$1
id=$2
shift 2
share=$root/usr/share
# shellcheck source-path=SCRIPTDIR source=../support/prerequisite.sh
. "$(dirname "$0")/../support/prerequisite.sh"
for tool in desktop-file-validate:desktop-file-utils appstreamcli:appstream man:man-db; do
  command -v "${tool%%:*}" >/dev/null ||
    missing "${tool%%:*} is not installed (${tool#*:}; scripts/deps.sh test installs it)"
done
failed=0
fail() { echo "FAIL: $*"; failed=1; }

entry=$share/applications/$id.desktop
# Hints are advice (Office and Utility are both main categories, on purpose);
# warnings and errors fail.
report=$(desktop-file-validate --no-hints "$entry" 2>&1) || true
[ -z "$report" ] || fail "desktop-file-validate: $report"
report=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $report"

icon=$(sed -n 's/^Icon=//p' "$entry")
[ "$icon" = "$id" ] || fail "the desktop entry names the icon '$icon', not '$id'"
[ -s "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in "$@"; do
  png=$share/icons/hicolor/${size}x$size/apps/$id.png
  # A PNG's width and height: the big-endian words at bytes 16 and 20.
  dimensions=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null |
    awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }') || true
  [ "$dimensions" = "${size}x$size" ] || fail "$png is '$dimensions', not ${size}x$size"
done

for page in plyndra plyndra-merge; do
  file=$share/man/man1/$page.1.gz
  [ -s "$file" ] || { fail "no manual page $file"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || true
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
# The options the manual describes: the first line of each .TP item.
described=$(zcat "$share/man/man1/plyndra-merge.1.gz" | sed 's/\\-/-/g' |
  awk 'previous == ".TP" { print } { previous = $0 }')
for option in $("$root/usr/bin/plyndra-merge" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -E -- "(^| )$option( |$)" <<<"$described" || fail "plyndra-merge.1 does not describe $option"
done

[ "$failed" = 0 ] && echo "PASS: desktop entry, AppStream description, ${#@} icon sizes and manual pages"
exit "$failed"
