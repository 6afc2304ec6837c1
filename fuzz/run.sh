#!/usr/bin/env bash
# Runs one fuzz target for a given time: fuzz/run.sh TARGET SECONDS [libFuzzer options].
# The target is fuzz_TARGET in fuzz/build (fuzz/build.sh makes it); its corpus
# grows in fuzz/corpus/TARGET (fuzz/seeds.sh starts it) and whatever fails is
# written to fuzz/runs/TARGET/. It runs at the lowest priority, within the
# limits every input must keep: 1 s, 256 MiB, inputs up to 1 MiB. The
# sanitizer keeps freed memory in a small quarantine only, so that the limit
# measures the program rather than the sanitizer.
#
# On a busy machine a process at the lowest priority can wait for the CPU for
# over a second, so the run goes on past a timeout (in a child process) and
# every input that timed out is tried again at the end on its own: only those
# that take over a second of CPU time are reported as hangs.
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
limits=(-rss_limit_mb=256 -timeout=1 -max_len=1048576)
status=0
nice -n 19 "$build/fuzz_$target" "${limits[@]}" -fork=1 -ignore_timeouts=1 -ignore_ooms=0 \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$runs/" "$@" \
    "$corpus/$target" || status=$?

hangs=0
for input in "$runs"/timeout-*; do
    [ -e "$input" ] || continue
    /usr/bin/time -o "$runs/cpu" -f '%U %S' "$build/fuzz_$target" -rss_limit_mb=256 \
        -timeout=60 "$input" >/dev/null 2>&1 || true
    cpu=$(awk '{ print $1 + $2 }' "$runs/cpu")
    if awk -v t="$cpu" 'BEGIN { exit !(t < 1) }'; then
        echo "timed out only under load ($cpu s of CPU): $input"
    else
        echo "HANG ($cpu s of CPU): $input"
        hangs=1
    fi
done
# 70: libFuzzer's code for a timeout, judged above.
[ $status -ne 0 ] && [ $status -ne 70 ] && exit $status
exit $hangs
