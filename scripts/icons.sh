#!/usr/bin/env bash
# Renders the program's PNG icons (data/icons/plyndra-SIZE.png) from their two
# SVG sources: plyndra-small.svg, drawn on a 16-pixel grid so that it stays
# crisp, for 16 and 24 pixels; plyndra.svg for the larger sizes. The PNGs are
# committed so that a build needs no SVG renderer; run this after changing an
# SVG. `scripts/icons.sh --check` renders into a temporary folder instead and
# fails when a committed PNG differs from its SVG (a test runs it).
# Needs rsvg-convert (librsvg2-bin) and, for --check, ImageMagick's compare.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
icons=$root/data/icons

source_of() { if [ "$1" -le 24 ]; then echo plyndra-small.svg; else echo plyndra.svg; fi; }
sizes=(16 24 32 48 64 128 256)

check=false
[ "${1:-}" = --check ] && check=true
out=$icons
if $check; then
  # As a test: a missing tool skips it (exit 77), or fails it under CI.
  # shellcheck source-path=SCRIPTDIR source=../tests/support/prerequisite.sh
  . "$root/tests/support/prerequisite.sh"
  command -v rsvg-convert >/dev/null || missing "rsvg-convert is not installed (librsvg2-bin; scripts/deps.sh test installs it)"
  command -v compare >/dev/null || missing "ImageMagick's compare is not installed (scripts/deps.sh test installs it)"
  out=$(mktemp -d /tmp/plyndra-icons.XXXXXX)
  trap 'rm -rf "$out"' EXIT
fi

failed=0
for size in "${sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" "$icons/$(source_of "$size")" \
    -o "$out/plyndra-$size.png"
  $check || continue
  # A renderer of another version may shade an edge pixel a little
  # differently: 2% of fuzz takes that, not a changed drawing.
  if ! differing=$(compare -metric AE -fuzz 2% "$icons/plyndra-$size.png" "$out/plyndra-$size.png" null: 2>&1); then
    echo "FAIL: data/icons/plyndra-$size.png differs from $(source_of "$size") in $differing pixels: run scripts/icons.sh"
    failed=1
  fi
done
$check && [ "$failed" = 0 ] && echo "PASS: the ${#sizes[@]} PNG icons are the renderings of their SVGs"
exit "$failed"
