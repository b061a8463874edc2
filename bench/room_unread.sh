#!/bin/sh
# The room server's memory under members that never read: ROOMS rooms of
# six machines (default 4: 24 connections, what one address may hold) fill,
# then every machine sends its keys every retrace and a pong every few
# seconds, so that the idle limit never comes, but reads nothing, for
# SECONDS (default 300). The server runs with its default limits. Prints
# its RSS before, every 30 s, and after the machines closed, and how many
# it cut off for not reading. The programs are the newest built (bench/find_built.sh);
# KIVO_SERVER and ROOM_LOAD name others.
#
#   bench/room_unread.sh [SECONDS] [ROOMS]
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/find_built.sh"
find_built kivo-server KIVO_SERVER
server="$found"
find_built bench/room_load ROOM_LOAD
load="$found"
seconds=${1:-300}
rooms=${2:-4}
dir=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
rss_mb() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
"$server" --port 0 > "$dir/server.out" 2>&1 &
pid=$!
port=$(listening_port "$dir/server.out")
echo "server RSS at the start: $(rss_mb "$pid") MB"
"$load" "127.0.0.1:$port" "$rooms" "$seconds" unread > "$dir/load.out" 2> "$dir/load.err" &
load_pid=$!
until grep -q "^playing" "$dir/load.out"; do
    kill -0 "$load_pid" 2>/dev/null || { cat "$dir/load.err"; exit 1; }
    sleep 0.05
done
echo "$((rooms * 6)) machines that read nothing play; server RSS $(rss_mb "$pid") MB"
elapsed=0
while [ "$elapsed" -lt "$seconds" ]; do
    sleep 30
    elapsed=$((elapsed + 30))
    echo "after $elapsed s: server RSS $(rss_mb "$pid") MB"
done
wait "$load_pid" || true
# A machine whose connection broke keeps its place for 30 s: its room ends
# after that.
sleep 35
echo "after the machines closed and their rooms ended: server RSS $(rss_mb "$pid") MB"
echo "cut off for not reading: $(grep -c "does not read\|read nothing of" "$dir/server.out" || true) connections"
