#!/bin/sh
# How long a machine takes to join a room that has played ten minutes: two
# headless machines in a room on kivo-server play 36000 retraces (ten
# minutes at 60 Hz), each pressing a key every half second; then a third
# machine joins the room by its code and replays the game. Prints the
# seconds from its start to its welcome and to the end of its replay (its
# screenshot of retrace 36000), and each machine's traffic through the
# server. The machines are the program bench/find_kivo.sh finds, the server
# the newest built (or $KIVO_SERVER). (bench/
# online_join.sh does the same with a hosting machine.)
#
#   bench/room_join.sh
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/find_kivo.sh"
. "$root/bench/join_after_play.sh"
find_built kivo-server KIVO_SERVER
server="$found"
join_scripts opener
"$server" --port 0 > server.out &
started="$!"
port=$(listening_port server.out)
machine opener --room "127.0.0.1:$port" --players 2 --trace opener.jsonl
await opener.out "opened room"
code=$(sed -n 's/^kivo: opened room \([A-Z0-9]*\) .*/\1/p' opener.out)
machine other --room "127.0.0.1:$port/$code"
join_measured opener --room "127.0.0.1:$port/$code"
cmp -s opener.pcx joining.pcx && echo "the joining machine's screen at retrace 36000 is the opener's"
for m in opener other joining; do echo "$m: $(grep -h traffic $m.out)"; done
