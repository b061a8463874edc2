"""Minimal PNG writer: previews of indexed pictures, and the desktop icon."""

import struct
import zlib


def _chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, pixels, palette, scale=1):
    """Write an 8-bit indexed picture as an RGB PNG.

    pixels: bytes-like of width*height palette indices, row by row.
    palette: 256 (r, g, b) tuples with 8-bit components.
    scale: integer zoom factor for looking at small pictures.
    """
    lut = [bytes(palette[i]) for i in range(256)]
    rows = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += lut[pixels[y * width + x]] * scale
        for _ in range(scale):
            rows.append(0)
            rows += line
    header = struct.pack(">IIBBBBB", width * scale, height * scale, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(_chunk(b"IHDR", header))
        out.write(_chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(_chunk(b"IEND", b""))


def encode_rgba_png(width, height, rows):
    """A PNG file with alpha from rows of (r, g, b, a) bytes, top to bottom."""
    data = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) +
            _chunk(b"IDAT", zlib.compress(data, 9)) + _chunk(b"IEND", b""))
