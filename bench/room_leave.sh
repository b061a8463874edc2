#!/bin/sh
# How often a machine that leaves a room in order is taken for one that
# lost its connection (and the other machine waits 30 s for it): SESSIONS
# sessions (default 50) of two headless machines, one after the other, each
# in a room on a kivo-server of its own (so that the log's budget for room
# events never sums its lines up), each machine playing RETRACES retraces
# in virtual time (as fast as the server answers, so at its rate limits)
# and then quitting, the one that opened the room first. Prints how many
# machines the servers logged as "left" and as "lost its connection", and
# the sessions where the other machine took over 10 s (a wait for a machine
# that left). The machines are the program bench/find_kivo.sh finds, the
# server the newest built (or $KIVO_SERVER).
#
#   bench/room_leave.sh [SESSIONS [RETRACES]]
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
sessions="${1:-50}"
retraces="${2:-1200}"
. "$root/bench/find_kivo.sh"
find_built kivo-server KIVO_SERVER
server="$found"
work="$(mktemp -d)"
started=""
trap '[ -n "$started" ] && kill "$started" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
echo "$retraces quit" > opener.txt
echo "$((retraces + 30)) quit" > other.txt
left=0 lost=0 waited=0 failed=0
for _ in $(seq "$sessions"); do
    rm -f server.out opener.out
    "$server" --port 0 > server.out &
    started="$!"
    port=$(listening_port server.out)
    "$kivo" --headless --script opener.txt --room "127.0.0.1:$port" --players 2 \
        > opener.out 2> opener.err &
    opener="$!"
    code=""
    for _ in $(seq 1000); do
        code=$(sed -n 's/^kivo: opened room \([A-Z0-9]*\) .*/\1/p' opener.out 2>/dev/null || true)
        [ -n "$code" ] && break
        sleep 0.01
    done
    if [ -z "$code" ]; then
        kill "$opener" 2>/dev/null || true
        failed=$((failed + 1))
    else
        begun=$(date +%s)
        "$kivo" --headless --script other.txt --room "127.0.0.1:$port/$code" > other.out 2>&1 || true
        [ $(($(date +%s) - begun)) -gt 10 ] && waited=$((waited + 1))
    fi
    wait "$opener" || true
    kill "$started"
    wait "$started" || true
    started=""
    left=$((left + $(grep -c ": machine [0-9] left" server.out || true)))
    lost=$((lost + $(grep -c "lost its connection" server.out || true)))
done
echo "$sessions sessions of two machines: $left machines left, $lost lost their connection;" \
    "$waited sessions where the other machine waited over 10 s"
[ "$failed" -eq 0 ] || echo "$failed sessions did not start: the opener named no room"
