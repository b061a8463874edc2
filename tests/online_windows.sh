#!/bin/sh
# Two windowed machines of one online session on one X display (run it under
# xvfb-run): keys are typed into each window with xdotool, and both machines'
# screenshots of the same retraces must be equal. The host starts with the
# game's own set-up (--no-config), which the joining machine takes. Every wait is bounded; the
# whole run takes about 30 seconds.
# Usage: online_windows.sh KIVO DATA_DIR
set -u
kivo=$1
data=$2
dir=$(mktemp -d)
host_pid=""
guest_pid=""
cleanup() {
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
    [ -n "$guest_pid" ] && kill "$guest_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir" || exit 1
fail() { echo "FAIL: $*"; for f in *.out *.err; do echo "--- $f"; cat "$f"; done; exit 1; }

# Waits up to $1 tenths of a second for the command in the rest to succeed.
wait_for() {
    n=$1
    shift
    while ! "$@" >/dev/null 2>&1; do
        n=$((n - 1))
        [ "$n" -le 0 ] && return 1
        sleep 0.1
    done
}

# Shots late enough for the keys below to have started a match and turned
# the worms, also on a slow machine.
for who in host guest; do
    printf '1500 shot %s-1500.png\n1600 shot %s-1600.png\n1700 quit\n' "$who" "$who" > "$who.txt"
done
export SDL_AUDIODRIVER=dummy
"$kivo" --data "$data" --no-config --host 0 --players 2 --script host.txt --trace host.jsonl > host.out 2> host.err &
host_pid=$!
wait_for 100 grep -q "hosting on port" host.out || fail "the host printed no port"
port=$(sed -n 's/^kivo: hosting on port \([0-9]*\)$/\1/p' host.out)
"$kivo" --data "$data" --join "127.0.0.1:$port" --script guest.txt --trace guest.jsonl > guest.out 2> guest.err &
guest_pid=$!
wait_for 100 xdotool search --pid "$host_pid" || fail "no host window"
wait_for 100 xdotool search --pid "$guest_pid" || fail "no guest window"
host_window=$(xdotool search --pid "$host_pid" | head -1)
guest_window=$(xdotool search --pid "$guest_pid" | head -1)

# A key typed into a window, held long enough to be seen.
type_in() {
    window=$1
    shift
    for key in "$@"; do
        xdotool windowfocus --sync "$window" keydown "$key" sleep 0.07 keyup "$key" sleep 0.1
    done
}
title_shown() { sed -n '/"mode":257/,$p' host.jsonl | grep -q display_on; }
wait_for 300 title_shown || fail "the title never showed"
type_in "$host_window" space Right space Return k l Left Return a s
type_in "$guest_window" Down Return
wait_for 200 grep -q play_sound host.jsonl || fail "no match started"
xdotool windowfocus --sync "$host_window" keydown a sleep 0.5 keyup a
xdotool windowfocus --sync "$guest_window" keydown k sleep 0.7 keyup k

wait "$host_pid"
host_status=$?
host_pid=""
wait "$guest_pid"
guest_status=$?
guest_pid=""
[ "$host_status" = 0 ] || fail "host status $host_status"
[ "$guest_status" = 0 ] || fail "guest status $guest_status"
for shot in 1500 1600; do
    [ -s "host-$shot.png" ] || fail "no host screenshot at $shot"
    cmp -s "host-$shot.png" "guest-$shot.png" || fail "the screens differ at retrace $shot"
done
cmp -s host-1500.png host-1600.png && fail "the worms did not move between the screenshots"
first_sound=$(grep -m1 play_sound host.jsonl | sed 's/{"retrace":\([0-9]*\).*/\1/')
[ "$first_sound" -lt 1500 ] || fail "the match began only at retrace $first_sound"
echo "1 passed, 0 failed"
