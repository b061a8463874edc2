#!/bin/sh
# The whole program, run the same way by two builds and compared byte for
# byte: a change that should leave the program's behaviour alone (a
# rearrangement of its code) must leave every file below as it was.
#
#   scripts/whole-run.sh KIVO_BEFORE KIVO_AFTER
#   scripts/whole-run.sh --check KIVO
#   scripts/whole-run.sh --write KIVO
#
# --check compares one build's run with the digests kept in
# tests/fixtures/whole_program/digests.txt (CI runs it on every change), and
# --write writes that file anew from the build's run: for a change that is
# meant to change what the program does, said so in its commit. Digests are
# taken with the run's folder and the source tree's written as RUN and
# ROOT in the traces (which name screenshots and data by absolute paths).
#
# Each program (a built kivo) runs headless, from the scripts in
# tests/fixtures/whole_program/:
#   solo/    solo.txt: intro, title, key set-up, menus, options, three
#            matches, the Main menu's Quit; with --trace, --wav-out and
#            --record, and screenshots
#   replay/  the recording of solo/ replayed, recorded again
#   online/  two machines online on 127.0.0.1, hosting and joining
# Compared: every trace, screenshot, WAVE file and recording, and the
# console output of solo/ and replay/ (online machines print a port and
# times of their own). Ends with status 0 when all are the same, 1 with
# the differing files named (the runs stay in the folder printed).
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
usage="usage: $0 KIVO_BEFORE KIVO_AFTER | --check KIVO | --write KIVO"
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
fixtures="$root/tests/fixtures/whole_program"
digests="$fixtures/digests.txt"
data="$root/data"
out=$(mktemp -d)
pids=""
# Machines still running when the script ends (a failed wait) are ended.
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done' EXIT

# Waits (at most 30 s) until the file holds the text.
await() {
    for i in $(seq 300); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "$1 never said '$2'" >&2
    return 1
}

# run_all KIVO DIR
run_all() {
    kivo="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
    mkdir -p "$2/solo" "$2/replay" "$2/online/host" "$2/online/guest"
    (cd "$2/solo" && "$kivo" --headless --cpu 486 --data "$data" --script "$fixtures/solo.txt" \
        --trace trace.jsonl --wav-out sound.wav --record record.txt >console.txt 2>&1)
    (cd "$2/replay" && "$kivo" --headless --data "$data" --script ../solo/record.txt \
        --trace trace.jsonl --wav-out sound.wav --record record.txt >console.txt 2>&1)
    cd "$2/online/host"
    "$kivo" --headless --cpu 486 --data "$data" --script "$fixtures/online_host.txt" \
        --trace trace.jsonl --wav-out sound.wav --host 0 --players 2 >console.txt 2>&1 &
    host=$!
    pids="$host"
    await console.txt "hosting on port"
    port=$(sed -n 's/^kivo: hosting on port \([0-9]*\)$/\1/p' console.txt)
    cd ../guest
    "$kivo" --headless --cpu 486 --data "$data" --script "$fixtures/online_guest.txt" \
        --trace trace.jsonl --wav-out sound.wav --join "127.0.0.1:$port" >console.txt 2>&1 &
    pids="$host $!"
    wait $pids
    pids=""
    rm ../host/console.txt console.txt
    cd "$root"
}

# digests_of DIR: a line "SHA-256  FILE" for every file of the run in DIR,
# the paths of DIR and of the source tree in its traces made neutral.
digests_of() {
    (cd "$1" && find . -type f | LC_ALL=C sort | while read -r file; do
        case "$file" in
        *.jsonl) sed -e "s|$1|RUN|g" -e "s|$root|ROOT|g" "$file" | sha256sum | sed "s|-\$|$file|" ;;
        *) sha256sum "$file" ;;
        esac
    done)
}

case "$1" in
--check | --write)
    run_all "$2" "$out/run"
    digests_of "$out/run" >"$out/digests.txt"
    if [ "$1" = --write ]; then
        cp "$out/digests.txt" "$digests"
        echo "wrote $(wc -l <"$digests") digests to $digests"
        rm -rf "$out"
    elif diff "$digests" "$out/digests.txt"; then
        echo "same: $(wc -l <"$digests") files as the kept digests"
        rm -rf "$out"
    else
        echo "the run differs from $digests (lines above); it is in $out/run." >&2
        echo "If the change of behaviour is meant, write the digests anew with" >&2
        echo "scripts/whole-run.sh --write KIVO and say so in the commit." >&2
        exit 1
    fi
    exit 0
    ;;
esac

# Both run in the same folder, since the trace names screenshots by their
# absolute paths.
run_all "$1" "$out/run"
mv "$out/run" "$out/before"
run_all "$2" "$out/run"
mv "$out/run" "$out/after"
if diff -r "$out/before" "$out/after"; then
    echo "same: $(find "$out/before" -type f | wc -l) files byte for byte"
    rm -rf "$out"
else
    echo "the runs differ; they are in $out" >&2
    exit 1
fi
