#!/usr/bin/env bash
# Configures and builds the project into build/ (or $PLYNDRA_BUILD_DIR), with
# warnings as errors: the project's own builds (scripts/test.sh, CI) keep the
# code free of warnings, while a plain cmake build leaves them warnings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PLYNDRA_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
  -DPLYNDRA_WERROR=ON "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
