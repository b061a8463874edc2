#!/bin/sh
# Network traffic of an online session of six windowed machines on one
# virtual X server (Xvfb), about 25 seconds of real time (intro and title;
# a machine sends the same messages whether keys are pressed or not, so a
# match costs the same). Prints each machine's traffic line.
#
#   bench/online_traffic.sh
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb)" >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
xvfb-run -a -s "-screen 0 1600x1200x24" sh -c '
    kivo="$1"
    export SDL_AUDIODRIVER=dummy
    printf "1662 quit\n" > host.txt
    printf "1660 quit\n" > guest.txt
    "$kivo" --no-config --host 0 --players 6 --script host.txt > host.out 2>&1 &
    for i in $(seq 100); do grep -q port host.out && break; sleep 0.1; done
    port=$(sed -n "s/^kivo: hosting on port \([0-9]*\)$/\1/p" host.out)
    for g in 2 3 4 5 6; do
        "$kivo" --join "127.0.0.1:$port" --script guest.txt > "machine$g.out" 2>&1 &
    done
    wait
' sh "$root/build/kivo"
for f in host.out machine*.out; do
    printf '%s: %s\n' "${f%.out}" "$(grep traffic "$f")"
done
