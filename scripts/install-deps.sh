#!/bin/sh
# Installs the Debian packages KIVO needs, asking apt-get only for what is
# missing. Uses sudo when not run as root.
#   install-deps.sh play     what building and playing needs
#   install-deps.sh test     that, the test and benchmark libraries, and a virtual
#                            X server with xdotool for the tests in a window (default)
#   install-deps.sh web      what building the browser page needs (emscripten)
#   install-deps.sh webtest  test and web, the browser the page's tests drive, and
#                            node, whose test runner takes the page's modules
#   install-deps.sh fuzz     play, and clang with libFuzzer (scripts/fuzz.sh)
set -e
play_packages="cmake make g++ pkg-config libsdl2-dev libx11-dev libenet-dev libwebsockets-dev libwebsockets-evlib-ev libev-dev libqrencode-dev"
test_packages="$play_packages openssl libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool"
web_packages="cmake make emscripten node-acorn"
case "${1:-test}" in
    play) packages="$play_packages" ;;
    test) packages="$test_packages" ;;
    web) packages="$web_packages" ;;
    webtest) packages="$test_packages $web_packages chromium python3 nodejs" ;;
    fuzz) packages="$play_packages clang libclang-rt-dev" ;;
    *) echo "usage: $0 [play|test|web|webtest|fuzz]" >&2; exit 2 ;;
esac
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
