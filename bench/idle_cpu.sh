#!/bin/sh
# Whole-process CPU use of the SDL backend while the program waits: starts
# it in a window on a virtual X server (Xvfb), lets it settle, then reads
# its user+system CPU time from /proc over a measuring period and prints the
# share of one core. Target: under 2%.
#
#   bench/idle_cpu.sh [seconds] [program and arguments...]
#
# The default program is the game itself (build/kivo); any program that
# waits in the SDL backend can be named instead.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-5}"
[ $# -gt 0 ] && shift
[ $# -eq 0 ] && set -- "$root/build/kivo"
command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb)" >&2; exit 2; }

xvfb-run -a -s "-screen 0 1600x1200x24" sh -c '
    seconds="$1"; shift
    SDL_AUDIODRIVER=dummy "$@" >/dev/null 2>&1 &
    pid=$!
    sleep 2
    ticks() { awk "{ print \$14 + \$15 }" "/proc/$pid/stat"; }
    [ -d "/proc/$pid" ] || { echo "the program ended before it could be measured" >&2; exit 1; }
    start=$(ticks)
    sleep "$seconds"
    end=$(ticks)
    kill -TERM "$pid"; wait "$pid" || true
    hz=$(getconf CLK_TCK)
    awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" \
        "BEGIN { printf \"CPU while waiting: %.2f%% of one core (%d ticks in %d s)\\n\", 100 * t / hz / s, t, s }"
' sh "$seconds" "$@"
