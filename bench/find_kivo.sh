# shellcheck shell=sh
# Sourced by the benchmark scripts, with $root the source tree: sets kivo
# to the program they measure. $KIVO when set; else the most recently built
# of build/kivo (./play) and build-test/kivo (./test), both Release builds
# (a sanitized or fuzzing build would measure its instruments). Says which
# on stderr; without one it ends the script with status 2.
# shellcheck disable=SC2154 # root is the sourcing script's
kivo="${KIVO:-$(ls -t "$root/build/kivo" "$root/build-test/kivo" 2>/dev/null | head -n 1)}"
if [ -z "$kivo" ] || [ ! -x "$kivo" ]; then
    echo "no program to measure: build one with ./play or ./test, or set KIVO" >&2
    exit 2
fi
echo "measuring $kivo" >&2
