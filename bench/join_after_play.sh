# shellcheck shell=sh
# Sourced by the benchmarks of a machine joining after ten minutes of play,
# with $root the source tree and $kivo the program: works in a folder of
# its own, removed at the end together with every process in $started and
# $machines.
# join_scripts FIRST writes the scripts: FIRST.txt and other.txt for the
# two machines that play 36000 retraces (ten minutes at 60 Hz), each
# pressing a key every half second, and joining.txt for the one that joins.
# join_measured FIRST ARGS... starts the joining machine with ARGS once
# FIRST has taken its screenshot of retrace 36000, and prints the seconds
# from its start to its welcome and to the end of its replay (its own
# screenshot of that retrace) once every machine in $machines has ended.
# shellcheck disable=SC2154 # kivo is the sourcing script's
dir=$(mktemp -d)
started=""
machines=""
# However the script ends, no process it started is left running.
cleanup() {
    for pid in $started $machines; do kill "$pid" 2>/dev/null || true; done
    for pid in $started $machines; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
cd "$dir" || exit 2

join_scripts() {
    for r in $(seq 500 30 36500); do
        printf '%d press 30\n%d release 30\n' "$r" $((r + 5)) >> "$1.txt"
        printf '%d press 37\n%d release 37\n' $((r + 10)) $((r + 15)) >> other.txt
    done
    printf '36000 shot %s.pcx\n60000 quit\n' "$1" >> "$1.txt"
    printf '60000 quit\n' >> other.txt
    printf '36000 shot joining.pcx\n40000 quit\n' > joining.txt
}

# machine NAME ARGS...: a headless machine with the script NAME.txt and its
# output in NAME.out, in the background.
machine() {
    name=$1
    shift
    "$kivo" --headless "$@" --script "$name.txt" > "$name.out" &
    machines="$machines $!"
}

now() { date +%s%N; }
# Seconds from nanosecond time $1 to $2, with three decimals.
seconds() { ms=$((($2 - $1) / 1000000)); printf '%d.%03d' $((ms / 1000)) $((ms % 1000)); }
# Waits (bounded, 60 s) until the file holds the text.
await() {
    for _ in $(seq 6000); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.01; done
    echo "$(basename "$0" .sh): no \"$2\" in $1 within 60 s" >&2
    exit 1
}

join_measured() {
    await "$1.jsonl" screenshot
    shift
    start=$(now)
    machine joining "$@" --trace joining.jsonl
    await joining.out "joined"
    welcome=$(now)
    await joining.jsonl screenshot
    replayed=$(now)
    for pid in $machines; do wait "$pid"; done
    machines=""
    echo "welcome after $(seconds "$start" "$welcome") s, replay to retrace 36000 done after $(seconds "$start" "$replayed") s"
}
