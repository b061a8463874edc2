#!/bin/sh
# Configures (Release) and builds KIVO in FOLDER of the source tree:
#   scripts/build.sh FOLDER [CMAKE OPTIONS...]
# Every option of the build is set here, off unless an argument turns it on
# (e.g. -DKIVO_TESTS=ON), so a folder never keeps an option from an earlier
# configuration.
set -e
[ $# -ge 1 ] || { echo "usage: $0 FOLDER [CMAKE OPTIONS...]" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="$1"
shift
cmake -S "$root" -B "$root/$folder" -DCMAKE_BUILD_TYPE=Release -DKIVO_SANITIZE=OFF \
    -DKIVO_WERROR=OFF -DKIVO_TESTS=OFF -DKIVO_BENCH=OFF -DKIVO_FUZZ=OFF -DKIVO_WEB_PAGE= "$@" >/dev/null
cmake --build "$root/$folder" -j2
