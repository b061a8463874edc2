#!/bin/sh
# Installs the Debian packages needed to build, test and run KIVO, asking
# apt-get only for what is missing. Uses sudo when not run as root. Further
# packages named as arguments are installed too (scripts/fuzz.sh names the
# compiler it needs).
set -e
packages="cmake make g++ pkg-config libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev $*"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
