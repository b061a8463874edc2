#!/bin/sh
# How long a machine takes to join a room that has played ten minutes: two
# headless machines in a room on kivo-server play 36000 retraces (ten
# minutes at 60 Hz), each pressing a key every half second; then a third
# machine joins the room by its code and replays the game. Prints the
# seconds from its start to its welcome and to the end of its replay (its
# screenshot of retrace 36000), and each machine's traffic through the
# server. (bench/online_join.sh does the same with a hosting machine.)
#
#   bench/room_join.sh
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
kivo="$root/build/kivo"
dir=$(mktemp -d)
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
for r in $(seq 500 30 36500); do
    printf '%d press 30\n%d release 30\n' "$r" $((r + 5)) >> opener.txt
    printf '%d press 37\n%d release 37\n' $((r + 10)) $((r + 15)) >> other.txt
done
printf '36000 shot opener.pcx\n60000 quit\n' >> opener.txt
printf '60000 quit\n' >> other.txt
printf '36000 shot joining.pcx\n40000 quit\n' > joining.txt
now() { date +%s.%N; }
# Waits (bounded) until the file holds the text.
await() { for i in $(seq 6000); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.01; done; exit 1; }
"$root/build/server/kivo-server" --port 0 > server.out &
server_pid=$!
await server.out "listening on port"
port=$(sed -n 's/^kivo-server: listening on port \([0-9]*\)$/\1/p' server.out)
"$kivo" --headless --room "127.0.0.1:$port" --players 2 --script opener.txt --trace opener.jsonl > opener.out &
await opener.out "opened room"
code=$(sed -n 's/^kivo: opened room \([A-Z0-9]*\) .*/\1/p' opener.out)
"$kivo" --headless --room "127.0.0.1:$port/$code" --script other.txt > other.out &
await opener.jsonl screenshot
start=$(now)
"$kivo" --headless --room "127.0.0.1:$port/$code" --script joining.txt --trace joining.jsonl > joining.out &
await joining.out "joined"
welcome=$(now)
await joining.jsonl screenshot
replayed=$(now)
wait %2 %3 %4
echo "welcome after $(echo "$welcome - $start" | bc) s, replay to retrace 36000 done after $(echo "$replayed - $start" | bc) s"
cmp -s opener.pcx joining.pcx && echo "the joining machine's screen at retrace 36000 is the opener's"
for m in opener other joining; do echo "$m: $(grep -h traffic $m.out)"; done
