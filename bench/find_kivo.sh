# shellcheck shell=sh
# Sourced by the benchmark scripts, with $root the source tree: sets kivo
# to the program they measure ($KIVO, or the newest of build/kivo and
# build-test/kivo; see find_built.sh).
# shellcheck disable=SC2154,SC2034 # root is the sourcing script's, kivo its to use
# shellcheck source=bench/find_built.sh
. "$root/bench/find_built.sh"
find_built kivo KIVO
kivo="$found"
