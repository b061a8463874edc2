#!/bin/sh
# Builds KIVO for the browser into build-web/ of the source tree: our page
# (web/index.html and its script modules web/*.js), the compiled program
# (kivo.js, kivo.wasm), the room addresses' rules (room_address.js) and the
# data files, ready for any static web server, e.g.
#   python3 -m http.server -d build-web
# Installs Debian's emscripten when it is missing. Further arguments go to
# CMake's configure step (e.g. -DKIVO_WERROR=ON).
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" web
out="$root/build-web"
# Emscripten's JavaScript optimiser finds Debian's acorn here.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
# Every option is set, so the folder keeps none from an earlier configuration.
emcmake cmake -S "$root" -B "$root/build-web-obj" -DCMAKE_BUILD_TYPE=Release -DKIVO_SANITIZE=OFF \
    -DKIVO_WERROR=OFF -DKIVO_FUZZ=OFF "$@" >/dev/null
cmake --build "$root/build-web-obj" -j2 --target kivo room_address
rm -rf "$out"
mkdir -p "$out/data"
cp "$root/web/index.html" "$root"/web/*.js "$root/build-web-obj/kivo.js" "$root/build-web-obj/kivo.wasm" \
    "$root/build-web-obj/room_address.js" "$out/"
# The window icons are no data of the game's; the worm is the page's icon.
cp "$root/data/icon.png" "$out/"
# The page's QR code library, with its licence.
cp "$root/web/vendor/qrcode-generator/qrcode.js" "$out/"
cp "$root/web/vendor/qrcode-generator/LICENSE" "$out/qrcode-LICENSE.txt"
for file in "$root"/data/*; do
    case "$(basename "$file")" in icon.*) ;; *) cp "$file" "$out/data/" ;; esac
done
# The page fetches the data files named in this list.
(cd "$out/data" && ls | grep -v '^files\.txt$' >files.txt)
echo "Page written to $out ($(du -sk "$out" | cut -f1) KB)"
