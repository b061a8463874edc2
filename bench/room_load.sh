#!/bin/sh
# How many rooms of six machines one room server holds on this machine:
# for each count of rooms, a fresh kivo-server and the load client
# (room_load: every machine sends its keys every retrace at 60 Hz for the
# given seconds). Prints, per count, the relay latency as the load client
# sees it (p50, p99: from a retrace's inputs going out to every other
# machine's bytes of it in), the worst second's p99 inside the server (from
# a message read to the messages it caused written, as /status tells it),
# the machines that fell behind, and the server's processor time and memory,
# also per room, and the load client's own processor time. The server
# holds a count when p99 < 5 ms and nobody fell behind. The programs are
# the newest built (bench/find_built.sh); KIVO_SERVER names another server
# program to measure (an older build, say), ROOM_LOAD another load client.
#
# On a machine shared with other jobs, give the benchmark the processor
# first, or their turns show as latency: sudo chrt -f 10 bench/room_load.sh
#
#   bench/room_load.sh [SECONDS] [ROOMS...]     (default 20 s; 100 250 500 750 1000)
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/find_built.sh"
find_built kivo-server KIVO_SERVER
server="$found"
find_built bench/room_load ROOM_LOAD
load="$found"
seconds=${1:-20}
[ $# -gt 0 ] && shift
counts=${*:-100 250 500 750 1000}
dir=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
ticks=$(getconf CLK_TCK)
# The server's own relay p99 of the last second, from its status.
server_p99() {
    python3 -c "import json, urllib.request; print(json.load(urllib.request.urlopen('http://127.0.0.1:$1/status'))['relay_ms_p99'])"
}
# Processor time of a process so far, in clock ticks (user + system).
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
printf '%6s %9s %9s %9s %9s %7s %9s %10s %10s %9s\n' rooms p50_ms p99_ms max_ms srv_p99 behind cpu_% cpu_%/room rss_MB KB/room
for rooms in $counts; do
    rm -f "$dir/server.out"
    "$server" --port 0 --max-rooms 100000 --max-rooms-per-address 100000 \
        --max-per-address 100000 --max-wrong-codes 100000 \
        > "$dir/server.out" 2>&1 &
    pid=$!
    port=$(listening_port "$dir/server.out")
    idle_kb=$(rss_kb "$pid")
    "$load" "127.0.0.1:$port" "$rooms" "$seconds" > "$dir/load.out" 2>"$dir/load.err" &
    load_pid=$!
    # The processor time is taken over the play, once the rooms are full.
    until grep -q "^playing" "$dir/load.out"; do
        kill -0 "$load_pid" 2>/dev/null || break
        sleep 0.05
    done
    sleep 1
    c0=$(cpu "$pid"); t0=$(date +%s.%N)
    worst=0
    for s in $(seq $((seconds / 2))); do
        sleep 1
        worst=$(server_p99 "$port" | awk -v w="$worst" '{print ($1 > w ? $1 : w)}')
    done
    c1=$(cpu "$pid"); t1=$(date +%s.%N)
    kb=$(rss_kb "$pid")
    wait "$load_pid" || { cat "$dir/load.err"; exit 1; }
    kill "$pid"; wait "$pid" || true; pid=""
    line=$(grep "^rooms" "$dir/load.out")
    p50=$(echo "$line" | sed -n 's/.*p50 \([0-9.]*\) ms.*/\1/p')
    p99=$(echo "$line" | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p')
    max=$(echo "$line" | sed -n 's/.*max \([0-9.]*\) ms.*/\1/p')
    late=$(echo "$line" | sed -n 's/.* \([0-9]*\) late.*/\1/p')
    echo "$line" | grep -q " 0 connections closed" || echo "connections were closed: $line"
    awk -v r="$rooms" -v p50="$p50" -v p99="$p99" -v max="$max" -v late="$late" \
        -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v kb="$kb" -v idle="$idle_kb" \
        -v srv="$worst" \
        'BEGIN { pct = (c1 - c0) / hz / (t1 - t0) * 100;
                 printf "%6d %9s %9s %9s %9s %7s %9.1f %10.3f %10.1f %9.1f\n",
                        r, p50, p99, max, srv, late, pct, pct / r, kb / 1024, (kb - idle) / r }'
    grep "^traffic\|^load client" "$dir/load.out"
done
