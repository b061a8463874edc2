# shellcheck shell=sh
# Sourced by the benchmark scripts, with $root the source tree.
#
#   find_built PATH VARIABLE
#
# Sets found to what a benchmark measures or runs: the file VARIABLE names
# when it is set, else the most recently built of build/PATH (./play) and
# build-test/PATH (./test), both Release builds (a sanitized or fuzzing
# build would measure its instruments). Says which on stderr; without one
# it ends the script with status 2.
# shellcheck disable=SC2154 # root is the sourcing script's
find_built() {
    found="$(eval "printf '%s' \"\${$2:-}\"")"
    [ -n "$found" ] || found="$(ls -t "$root/build/$1" "$root/build-test/$1" 2>/dev/null | head -n 1)"
    if [ -z "$found" ] || [ ! -x "$found" ]; then
        echo "no $1 to run: build it with ./test (or ./play), or set $2" >&2
        exit 2
    fi
    echo "measuring with $found" >&2
}
