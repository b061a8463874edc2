#!/bin/sh
# How often a machine that leaves a room in order is taken for one that
# lost its connection (and the other machine waits 30 s for it): SESSIONS
# sessions (default 50) of two headless machines, one after the other, in
# rooms on one kivo-server, each machine playing RETRACES retraces in virtual
# time (as fast as the server answers, so at its rate limits) and then
# quitting. Prints how many machines the server logged as "left" and as
# "lost its connection". The machines are the program bench/find_kivo.sh
# finds, the server the newest built (or $KIVO_SERVER).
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
trap 'kill "$started" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
"$server" --port 0 > server.out &
started="$!"
for _ in $(seq 500); do grep -q "listening on port" server.out && break; sleep 0.01; done
port=$(sed -n 's/^kivo-server: listening on port \([0-9]*\)$/\1/p' server.out)
echo "$retraces quit" > opener.txt
echo "$((retraces + 30)) quit" > other.txt
for _ in $(seq "$sessions"); do
    "$kivo" --headless --script opener.txt --room "127.0.0.1:$port" --players 2 \
        > opener.out 2> opener.err &
    opener="$!"
    for _ in $(seq 1000); do grep -q "opened room" opener.out && break; sleep 0.01; done
    code=$(sed -n 's/^kivo: opened room \([A-Z0-9]*\) .*/\1/p' opener.out)
    "$kivo" --headless --script other.txt --room "127.0.0.1:$port/$code" > other.out 2>&1 || true
    wait "$opener" || true
done
sleep 1
left=$(grep -c ": machine [0-9] left" server.out || true)
lost=$(grep -c "lost its connection" server.out || true)
echo "$sessions sessions of two machines: $left machines left, $lost lost their connection"
