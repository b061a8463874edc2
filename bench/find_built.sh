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

#   listening_port FILE
#
# Prints the port a server just started says it listens on in FILE (its
# output: kivo-server's or the bare relay's "... listening on port N"),
# waiting up to 5 s for the line; prints nothing when it never comes.
listening_port() {
    for _ in $(seq 500); do
        sed -n 's/^.*: listening on port \([0-9][0-9]*\)$/\1/p' "$1" 2>/dev/null | grep . && return 0
        sleep 0.01
    done
}
