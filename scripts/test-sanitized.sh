#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole suite under them. Run ./test (or
# scripts/install-deps.sh test) first for the packages.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
# Without warnings as errors here: GCC's uninitialised-use warnings misfire in
# the standard library under the sanitizers' instrumentation; ./test holds
# the code to them.
cmake -S "$root" -B "$root/build-asan" -DKIVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKIVO_TESTS=ON >/dev/null
cmake --build "$root/build-asan" -j2
# Leaks inside the system's own libraries are not reported
# (tests/lsan_suppressions.txt says which and why), and the suppressions
# used are not listed, so a program's standard error stays its own.
export LSAN_OPTIONS="suppressions=$root/tests/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="print_suppressions=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
cd "$root/build-asan"
exec ctest -j2 --output-on-failure
