#!/bin/sh
# Configures (Release) and builds KIVO in build/ of the source tree. Further
# arguments go to CMake's configure step (e.g. -DKIVO_TESTS=ON).
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$root/build" -j2
