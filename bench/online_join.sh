#!/bin/sh
# How long a machine takes to join an online session after ten minutes of
# play: two headless machines play 36000 retraces (ten minutes at 60 Hz),
# each pressing a key every half second; then a third machine joins and
# replays the session. Prints the seconds from its start to its welcome and
# to the end of its replay (its screenshot of retrace 36000), and the bytes
# the log took. The machines are the program bench/find_kivo.sh finds.
# (bench/room_join.sh does the same in a room on kivo-server.)
#
#   bench/online_join.sh
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/find_kivo.sh"
. "$root/bench/join_after_play.sh"
join_scripts host
machine host --host 0 --players 2 --trace host.jsonl
await host.out "port"
port=$(sed -n 's/^kivo: hosting on port \([0-9]*\)$/\1/p' host.out)
machine other --join "127.0.0.1:$port"
join_measured host --join "127.0.0.1:$port"
grep -h traffic joining.out
