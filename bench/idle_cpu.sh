#!/bin/sh
# CPU the game uses while it waits, scene by scene, as a player meets them:
# the title's worm selection, the Main menu, a three-worm match, each in a
# window and in full screen. Starts a virtual X server (Xvfb) with a window
# manager (openbox, for full screen), runs the game there, leads it through
# the scenes with keys sent by xdotool, and for each reads the CPU time of
# all the program's threads (/proc/PID/task/*/schedstat) and their voluntary
# context switches (wake-ups) over the measuring period.
#
#   bench/idle_cpu.sh [seconds per scene] [program and arguments...]
#
# Defaults: 10 seconds, the program bench/find_kivo.sh finds with
# --no-config (the keys below expect the game's own set-up, not a remembered
# one). KIVO_SETTLE (default 12) is the wait past the intro. The audio
# device is SDL's dummy driver (a thread that wakes once per audio buffer
# while the device is open; it rests after two seconds of silence);
# SDL_AUDIODRIVER=none measures without one.
# Goals: title and menus at most 0.7% of one core, a match at most 1.5%.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-10}"
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
    . "$root/bench/find_kivo.sh"
    set -- "$kivo" --no-config
fi
for tool in Xvfb xdotool openbox; do
    command -v "$tool" >/dev/null ||
        { echo "needs $tool (apt-get install xvfb xdotool openbox)" >&2; exit 2; }
done
settle="${KIVO_SETTLE:-12}"
audio="${SDL_AUDIODRIVER:-dummy}"

work="$(mktemp -d)"
xvfb=""; wm=""; game=""
# The game ends first, while its display is still there.
cleanup() {
    [ -n "$game" ] && { kill "$game" 2>/dev/null; wait "$game" 2>/dev/null || true; }
    for pid in $wm $xvfb; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
wm=$!
SDL_AUDIODRIVER="$audio" "$@" >/dev/null 2>&1 &
game=$!
sleep "$settle"
# Ends the benchmark when the program has ended (the keys would wait for
# its window for ever).
still_running() {
    [ -d "/proc/$game" ] || { echo "the program ended before it could be measured" >&2; exit 1; }
}
still_running

# Sum over the program's threads: CPU nanoseconds and voluntary switches.
usage() {
    cat /proc/$game/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.0f", ns }'
}
wakes() {
    cat /proc/$game/task/*/status 2>/dev/null |
        awk '/^voluntary_ctxt_switches/ { n += $2 } END { printf "%.0f", n }'
}
window_size() {
    xdotool search --name '^KIVO$' getwindowgeometry 2>/dev/null | awk '/Geometry/ { print $2; exit }'
}
measure() {
    sleep 1
    still_running
    size=$(window_size)
    ns0=$(usage); w0=$(wakes)
    sleep "$seconds"
    ns1=$(usage); w1=$(wakes)
    awk -v scene="$1 ($size)" -v ns=$((ns1 - ns0)) -v w=$((w1 - w0)) -v s="$seconds" \
        'BEGIN { printf "%-34s %5.2f%% of one core, %4.0f wake-ups a second\n", scene, ns / s / 1e7, w / s }'
}
# The window manager does not give the new window the focus by itself.
keys() {
    still_running
    xdotool search --sync --name '^KIVO$' windowfocus --sync >/dev/null 2>&1 || true
    xdotool key --delay 150 "$@"
}

echo "audio driver: $audio; $seconds s a scene"
measure "title, window"
keys Down
measure "Main menu, window"
# Back to the worm selection; three worms on; Esc starts the match.
keys Up space Right space Right space Escape
measure "match, window"
keys alt+Return
measure "match, full screen"
keys Escape
sleep 2
measure "title, full screen"
keys Down
measure "Main menu, full screen"
