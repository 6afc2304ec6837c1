#!/usr/bin/env bash
# Installs what is missing, checks the sources' formatting, builds, and runs
# every test; then builds the tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, or $PLYNDRA_ASAN_BUILD_DIR) and
# runs them there too. PLYNDRA_SANITIZE_RUN=0
# skips that second run. Arguments go to both ctest runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PLYNDRA_BUILD_DIR:-$root/build}
asan=${PLYNDRA_ASAN_BUILD_DIR:-$root/build-asan}
"$root/scripts/deps.sh" test
"$root/scripts/check-format.sh"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" "$@")

[ "${PLYNDRA_SANITIZE_RUN:-1}" = 0 ] && exit 0
PLYNDRA_BUILD_DIR=$asan "$root/scripts/build.sh" -DPLYNDRA_SANITIZE=ON -DPLYNDRA_BUILD_BENCH=OFF
# Qt and the libraries below it are not instrumented, but the run is clean
# with leak checking on and nothing suppressed; keep it so. No
# strict_string_checks: libxkbcommon-x11 (under the xcb platform of the
# real-window test) strndup()s X replies that hold no terminating NUL.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$asan"
ctest --output-on-failure --parallel "$(nproc)" "$@"
