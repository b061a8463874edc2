#!/bin/sh
# Makes the README's pictures again (docs/title.png, docs/match.png) with
# the headless PC from the scripts beside them, so that they show the
# game as it is. Run after a build:
#   scripts/readme-pictures.sh [PROGRAM]     (default: build/kivo)
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
kivo="${1:-$root/build/kivo}"
cd "$root/docs"
for name in title match; do
    "$kivo" --headless --data "$root/data" --script "$name.script" >/dev/null
    # The program writes plain PNGs; packed tighter for the repository.
    python3 - "$name.png" <<'PYTHON'
import struct, sys, zlib

def chunks(data):
    at = 8
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        yield data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length

def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

path = sys.argv[1]
data = open(path, "rb").read()
header, pixels = None, b""
for kind, body in chunks(data):
    if kind == b"IHDR":
        header = body
    elif kind == b"IDAT":
        pixels += body
width, height = struct.unpack(">II", header[:8])
raw = zlib.decompress(pixels)
stride = 3 * width + 1
rows, previous = [], bytes(stride - 1)
for y in range(height):
    row = raw[y * stride + 1:(y + 1) * stride]
    # Filter "Up": each byte less the one above it.
    rows.append(b"\x02" + bytes((a - b) & 0xFF for a, b in zip(row, previous)))
    previous = row
packed = zlib.compress(b"".join(rows), 9)
open(path, "wb").write(data[:8] + chunk(b"IHDR", header) + chunk(b"IDAT", packed) +
                       chunk(b"IEND", b""))
PYTHON
done
ls -l "$root/docs/title.png" "$root/docs/match.png"
