#!/bin/sh
# Builds the fuzzing targets of fuzz/ with clang (libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/ and runs
# each one for SECONDS (default 60), one after the other.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#
# A target NAME starts from the seeds fuzz/NAME.seeds lists, with the
# dictionary fuzz/NAME.dict and the libFuzzer options of fuzz/NAME.options
# when present; what it learns stays in build-fuzz/corpus/NAME for the next
# run. An input that crashes or hangs a target is written to
# build-fuzz/findings/ and the script ends with status 1.
set -e
seconds="${1:-60}"
[ $# -gt 0 ] && shift
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"

"$root/scripts/install-deps.sh" fuzz
# Configured every time with every option set, so that the folder keeps
# nothing of an earlier configuration (its compiler is fixed at the first).
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKIVO_FUZZ=ON -DKIVO_SANITIZE=ON -DKIVO_TESTS=OFF -DKIVO_BENCH=OFF -DKIVO_WERROR=OFF >/dev/null
targets="$*"
[ -n "$targets" ] || targets="$(sed -n 's/^kivo_fuzz_target(\([a-z_0-9]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")"
cmake --build "$build" -j2 --target $targets >/dev/null

# Large blocks are neither filled nor held long after they are freed: the
# readers allocate whole rows and frames, and this doubles the runs a second.
export ASAN_OPTIONS="${ASAN_OPTIONS:-max_malloc_fill_size=0:quarantine_size_mb=16:malloc_context_size=5}"
failed=0
for target in $targets; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    if [ -f "$root/fuzz/$target.seeds" ]; then
        (cd "$root" && grep -v '^#' "fuzz/$target.seeds" | while read -r pattern; do
            for seed in $pattern; do [ -f "$seed" ] && cp "$seed" "$corpus/"; done
        done)
    fi
    set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/"
    [ -f "$root/fuzz/$target.dict" ] && set -- "$@" -dict="$root/fuzz/$target.dict"
    [ -f "$root/fuzz/$target.options" ] && set -- "$@" $(cat "$root/fuzz/$target.options")
    log="$build/$target.log"
    if "$build/fuzz/$target" "$@" "$corpus" >"$log" 2>&1; then
        result="ok"
    else
        result="FAILED (see $log and $findings)"
        failed=1
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "$target: ${runs:-?} runs in $seconds s: $result"
done
exit $failed
