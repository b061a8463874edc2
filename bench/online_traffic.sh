#!/bin/sh
# Network traffic of an online six-worm match: six windowed machines on one
# virtual X server (Xvfb). The hosting machine makes all six worms computer
# worms and starts the match; every machine's player presses and releases a
# key four times a second all through it, as players steering do. The same
# session is run twice, ending 10 and 70 seconds into the match; what the
# longer one sent and received beyond the shorter one is the match's own
# traffic, without the intro, the title and the connecting. Prints each
# machine's bytes per second during the match.
#
#   bench/online_traffic.sh
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb)" >&2; exit 2; }
. "$root/bench/find_kivo.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# Retraces: the title shows at about 460; the match starts at MATCH.
MATCH=800
SHORT=600    # 10 s of match at 60 Hz
LONG=4200    # 70 s

# tap AT CODE: a key held 4 retraces.
tap() { printf '%d press %d\n%d release %d\n' "$1" "$2" $(($1 + 4)) "$2"; }

# The host's script: C on each worm (a computer worm of strength 1), Right
# to the next; then Down and Enter on "Go worms!".
host_setup() {
    at=600
    for worm in 1 2 3 4 5 6; do
        tap $at 46; at=$((at + 10))
        [ $worm -lt 6 ] && { tap $at 205; at=$((at + 10)); }
    done
    tap $at 208; tap $((at + 10)) 28
}

# A player's key strokes from the match start to retrace END, offset so the
# machines do not all press at the same retrace.
strokes() {
    r=$((MATCH + $2))
    while [ $r -lt "$1" ]; do tap $r 30; r=$((r + 15)); done
}

# session LENGTH: runs the six machines until LENGTH retraces into the
# match and leaves each machine's total bytes in bytes.LENGTH.
session() {
    end=$((MATCH + $1))
    { host_setup; strokes "$end" 0; printf '%d quit\n' $((end + 2)); } > host.txt
    for g in 2 3 4 5 6; do
        { strokes "$end" "$g"; printf '%d quit\n' "$end"; } > "guest$g.txt"
    done
    xvfb-run -a -s "-screen 0 1600x1200x24" sh -c '
        kivo="$1"
        export SDL_AUDIODRIVER=dummy
        "$kivo" --no-config --host 0 --players 6 --script host.txt > host.out 2>&1 &
        for i in $(seq 100); do grep -q port host.out && break; sleep 0.1; done
        port=$(sed -n "s/^kivo: hosting on port \([0-9]*\)$/\1/p" host.out)
        for g in 2 3 4 5 6; do
            "$kivo" --join "127.0.0.1:$port" --script "guest$g.txt" > "machine$g.out" 2>&1 &
        done
        wait
    ' sh "$kivo"
    for f in host.out machine?.out; do
        printf '%s %s\n' "${f%.out}" \
            "$(sed -n 's/.*traffic: \([0-9]*\) bytes sent, \([0-9]*\) received.*/\1 \2/p' "$f")"
    done > "bytes.$1"
}

session $SHORT
session $LONG
seconds=$(((LONG - SHORT) / 60))
echo "six-worm match, each machine's player pressing a key 4 times a second:"
join bytes.$SHORT bytes.$LONG | while read -r machine sent1 received1 sent2 received2; do
    echo "$machine: $(((sent2 - sent1) / seconds)) bytes/s sent, $(((received2 - received1) / seconds)) bytes/s received"
done
