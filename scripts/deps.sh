#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Only missing packages are installed, so a second run costs a second.
# Usage: scripts/deps.sh [build|test|fuzz]   (test adds the tools the tests drive,
# fuzz the clang that builds fuzz/)
set -euo pipefail

want=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6test6 qt6-qpa-plugins libgl-dev
  libuchardet-dev           # tells the code page of text written on other systems
  fonts-wqy-zenhei          # a CJK font: without one Chinese text draws as boxes
  qt6-translations-l10n     # Qt's own dialog texts in Chinese, like the window's
)
if [ "${1:-build}" = test ]; then
  want+=(
    xvfb xauth xdotool x11-utils imagemagick   # a real window and real drops
    openbox                                    # a window manager for dialog placement
    libreoffice-writer-nogui                   # independent RTF reader for fidelity checks
    poppler-utils                              # pdfinfo, pdftotext: pages of the printed documents
    python3                                    # runs the fidelity checks (standard library only)
    time                                       # /usr/bin/time for peak memory in benchmarks
    clang-format git                           # the sources' formatting is checked
    desktop-file-utils appstream man-db        # the installed desktop entry, description, manual pages
    librsvg2-bin                               # the PNG icons are checked against their SVGs
    dpkg-dev                                   # dpkg-shlibdeps for the Debian package
  )
fi
if [ "${1:-build}" = fuzz ]; then
  want+=(clang-14 libclang-rt-14-dev time)     # libFuzzer, the sanitizer runtimes, /usr/bin/time
fi

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
