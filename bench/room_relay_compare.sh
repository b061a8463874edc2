#!/bin/sh
# What the room server costs per message beside a bare relay: the same
# load client (room_load: rooms of six machines, each sending its keys
# every retrace at 60 Hz) against kivo-server and against bench/bare_relay
# (one thread on epoll, plain sockets, the same bundling of the others'
# bytes), each fresh, taking turns for the given rounds so that the
# machine's other work falls on both alike. Prints, per run and summed over
# the rounds, the server's processor time per message it carried (in and
# out), in user space and in the kernel, and kivo-server's against the
# bare relay's. The programs are the newest built (bench/find_built.sh);
# KIVO_SERVER, BARE_RELAY and ROOM_LOAD name others.
#
#   bench/room_relay_compare.sh [SECONDS] [ROOMS] [ROUNDS]   (default 20 50 3)
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/find_built.sh"
find_built kivo-server KIVO_SERVER
server="$found"
find_built bench/bare_relay BARE_RELAY
bare="$found"
find_built bench/room_load ROOM_LOAD
load="$found"
seconds=${1:-20}
rooms=${2:-50}
rounds=${3:-3}
dir=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
ticks=$(getconf CLK_TCK)
# User and kernel processor time of a process so far, in clock ticks.
cpu() { awk '{print $14, $15}' "/proc/$1/stat"; }

# One run: starts the relay named $1 (kivo or bare), loads it, and appends
# "name user_ticks kernel_ticks messages" to $dir/runs.
run() {
    # The last run's words are gone before the server starts: its output
    # file is made anew only once it runs.
    rm -f "$dir/server.out"
    if [ "$1" = kivo ]; then
        "$server" --port 0 --max-rooms 100000 --max-rooms-per-address 100000 \
            --max-per-address 100000 --max-wrong-codes 100000 > "$dir/server.out" 2>&1 &
    else
        "$bare" 0 > "$dir/server.out" 2>&1 &
    fi
    pid=$!
    port=$(listening_port "$dir/server.out")
    "$load" "127.0.0.1:$port" "$rooms" "$seconds" > "$dir/load.out" 2>"$dir/load.err" &
    load_pid=$!
    # The processor time is taken over the play, once the rooms are full.
    until grep -q "^playing" "$dir/load.out"; do
        kill -0 "$load_pid" 2>/dev/null || break
        sleep 0.005
    done
    before=$(cpu "$pid")
    wait "$load_pid" || { cat "$dir/load.err"; exit 1; }
    after=$(cpu "$pid")
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
    grep -q " 0 connections closed" "$dir/load.out" || { cat "$dir/load.out" "$dir/load.err"; exit 1; }
    messages=$(sed -n 's/^messages: \([0-9]*\) through the server$/\1/p' "$dir/load.out")
    late=$(sed -n 's/.* \([0-9]*\) late.*/\1/p' "$dir/load.out")
    echo "$1 $before $after $messages $late" >> "$dir/runs"
    echo "$1 $before $after $messages $late" | awk -v hz="$ticks" '{
        u = ($4 - $2) / hz * 1e6 / $6; k = ($5 - $3) / hz * 1e6 / $6;
        printf "%-6s %10d %8.2f %8.2f %8.2f %8d\n", $1, $6, u, k, u + k, $7 }'
}

echo "$rooms rooms of six, $seconds s a run, $rounds rounds; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %10s %8s %8s %8s %8s\n' relay messages user_us kernel_us total_us late
for r in $(seq "$rounds"); do
    run kivo
    run bare
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v hz="$ticks" '{
        u[$1] += $4 - $2; k[$1] += $5 - $3; m[$1] += $6 }
    END {
        for (n in m) { us[n] = u[n] / hz * 1e6 / m[n]; ks[n] = k[n] / hz * 1e6 / m[n] }
        printf "all rounds: kivo-server %.2f us a message (%.2f user + %.2f kernel), ",
               us["kivo"] + ks["kivo"], us["kivo"], ks["kivo"]
        printf "bare relay %.2f (%.2f + %.2f): %.2fx\n",
               us["bare"] + ks["bare"], us["bare"], ks["bare"],
               (us["kivo"] + ks["kivo"]) / (us["bare"] + ks["bare"]) }' "$dir/runs"
