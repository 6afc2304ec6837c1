#!/usr/bin/env bash
# Configures and builds the fuzz targets with clang 14 into fuzz/build
# (or $PLYNDRA_FUZZ_BUILD_DIR). Extra arguments go to the build: a target name.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${PLYNDRA_FUZZ_BUILD_DIR:-$here/build}
"$here/../scripts/deps.sh" fuzz
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" --parallel "$(nproc)" ${1:+--target "$1"}
