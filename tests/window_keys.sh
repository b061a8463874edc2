#!/bin/sh
# Runs inside xvfb-run: starts kivo in a window ("$@" are its arguments),
# waits for the window, gives it the focus and plays a short session on the
# real keyboard through xdotool: two worms enabled, keys A and D given to the
# second, a match started with Esc, the second worm steered. kivo's own
# script ends the run; every wait here is bounded.
"$KIVO" "$@" &
kivo=$!
window=""
tries=0
while [ -z "$window" ] && [ $tries -lt 100 ]; do
    window=$(xdotool search --name '^KIVO$' 2>/dev/null | head -n 1)
    tries=$((tries + 1))
    [ -z "$window" ] && sleep 0.1
done
if [ -z "$window" ]; then
    echo "window_keys: no KIVO window appeared" >&2
    kill $kivo
    wait $kivo
    exit 1
fi
xdotool windowfocus "$window"
sleep 0.5
for key in space Right space Return a d Escape; do
    xdotool key --delay 100 "$key"
    sleep 0.15
done
sleep 1
xdotool keydown a
sleep 0.5
xdotool keyup a
sleep 0.3
xdotool keydown d
sleep 0.3
xdotool keyup d
wait $kivo
