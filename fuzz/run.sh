#!/usr/bin/env bash
# Runs one fuzz target for a given time: fuzz/run.sh TARGET SECONDS [libFuzzer options].
# The target is fuzz_TARGET in fuzz/build (fuzz/build.sh makes it); its corpus
# grows in fuzz/corpus/TARGET (fuzz/seeds.sh starts it) and whatever fails is
# written to fuzz/runs/TARGET/. It runs at the lowest priority, within the
# limits every input must keep: 1 s, 256 MiB, inputs up to 1 MiB. The
# sanitizer keeps freed memory in a small quarantine only, so that the
# limit measures the program rather than the sanitizer.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 TARGET SECONDS [libFuzzer options]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
target=$1 seconds=$2
shift 2
build=${PLYNDRA_FUZZ_BUILD_DIR:-$here/build}
corpus=${PLYNDRA_FUZZ_CORPUS:-$here/corpus}
runs=$here/runs/$target
[ -d "$corpus/$target" ] || "$here/seeds.sh"
mkdir -p "$corpus/$target" "$runs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec nice -n 19 "$build/fuzz_$target" -rss_limit_mb=256 -timeout=1 -max_len=1048576 \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$runs/" "$@" \
    "$corpus/$target"
