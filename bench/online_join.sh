#!/bin/sh
# How long a machine takes to join an online session after ten minutes of
# play: two headless machines play 36000 retraces (ten minutes at 60 Hz),
# each pressing a key every half second; then a third machine joins and
# replays the session. Prints the seconds from its start to its welcome and
# to the end of its replay (its screenshot of retrace 36000), and the bytes
# the log took. The machines are the program bench/find_kivo.sh finds.
#
#   bench/online_join.sh
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/find_kivo.sh"
dir=$(mktemp -d)
machines=""
# However the script ends, no machine it started is left running.
cleanup() {
    for pid in $machines; do kill "$pid" 2>/dev/null || true; done
    for pid in $machines; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
cd "$dir"
for r in $(seq 500 30 36500); do
    printf '%d press 30\n%d release 30\n' "$r" $((r + 5)) >> host.txt
    printf '%d press 37\n%d release 37\n' $((r + 10)) $((r + 15)) >> other.txt
done
printf '36000 shot host.pcx\n60000 quit\n' >> host.txt
printf '60000 quit\n' >> other.txt
printf '36000 shot joining.pcx\n40000 quit\n' > joining.txt
now() { date +%s%N; }
# Seconds from nanosecond time $1 to $2, with three decimals.
seconds() { ms=$((($2 - $1) / 1000000)); printf '%d.%03d' $((ms / 1000)) $((ms % 1000)); }
# Waits (bounded, 30 s) until the file holds the text.
await() {
    for _ in $(seq 3000); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.01; done
    echo "online_join: no \"$2\" in $1 within 30 s" >&2
    exit 1
}
"$kivo" --headless --host 0 --players 2 --script host.txt --trace host.jsonl > host.out &
machines="$!"
await host.out "port"
port=$(sed -n 's/^kivo: hosting on port \([0-9]*\)$/\1/p' host.out)
"$kivo" --headless --join "127.0.0.1:$port" --script other.txt > other.out &
machines="$machines $!"
await host.jsonl screenshot
start=$(now)
"$kivo" --headless --join "127.0.0.1:$port" --script joining.txt --trace joining.jsonl > joining.out &
machines="$machines $!"
await joining.out "joined"
welcome=$(now)
await joining.jsonl screenshot
replayed=$(now)
for pid in $machines; do wait "$pid"; done
machines=""
echo "welcome after $(seconds "$start" "$welcome") s, replay to retrace 36000 done after $(seconds "$start" "$replayed") s"
grep -h traffic joining.out
