#!/bin/sh
# Installs the Debian packages KIVO needs, asking apt-get only for what is
# missing. Uses sudo when not run as root.
#   install-deps.sh play   what building and playing needs
#   install-deps.sh test   that, and the test and benchmark libraries (default)
#   install-deps.sh fuzz   that, and clang with libFuzzer (scripts/fuzz.sh)
set -e
play_packages="cmake make g++ pkg-config libsdl2-dev"
case "${1:-test}" in
    play) packages="$play_packages" ;;
    test) packages="$play_packages libgtest-dev libgmock-dev libbenchmark-dev" ;;
    fuzz) packages="$play_packages clang libclang-rt-dev" ;;
    *) echo "usage: $0 [play|test|fuzz]" >&2; exit 2 ;;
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
