"""The program's icon: the red worm at the head of its trail, on a night tile.

One drawing at any size: the window icon (a 32-bit BMP the program reads from
its data folder) and the desktop icon (PNG) are made from it. Colour 0 is
clear; everything drawn uses the game palette's other entries.
"""

import math
import struct

from . import palette as P
from .png import encode_rgba_png
from .raster import Picture, ramp_colour
from .title import worm_segment

CLEAR = 0
RED = [P.WORM_BASE + k for k in range(4)]   # main, light, main2, dark of worm 0


def _tile(pic, s):
    """A rounded square of night sky with a steel rim."""
    corner = 11 * s
    for y in range(pic.height):
        for x in range(pic.width):
            cx = min(max(x + 0.5, corner), pic.width - corner)
            cy = min(max(y + 0.5, corner), pic.height - corner)
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d > corner:
                continue
            if d > corner - 2.5 * s:
                pic.put(x, y, P.steel(8 + int(14 * (1 - y / pic.height))))
            else:
                pic.put(x, y, ramp_colour(P.SKY, 20, 0.1 + 0.8 * y / pic.height, x, y))


def _trail_point(t):
    """The trail's path in 64-unit coordinates, t from 0 (tail) to 1 (head):
    a sweep from the lower left that turns up towards the upper right."""
    x = 11 + 34 * t
    y = 46 - 22 * t - 7 * math.sin(2 * math.pi * t)
    return x, y


def _trail(pic, s):
    """The worm's trail, a line with one gap, like a trail on the field."""
    main, light, main2, dark = RED
    steps = 400
    for k in range(steps):
        t = k / steps
        if 0.45 < t < 0.58 or t > 0.9:
            continue
        x, y = _trail_point(t)
        pic.disc(x * s, y * s, 2.6 * s, lambda dx, dy, r: main2 if dx + dy < -0.3 * r else main)


def _head(pic, s):
    main, light, main2, dark = RED
    hx, hy = (v * s for v in _trail_point(1.0))
    worm_segment(pic, hx, hy, 9 * s, (light, main2, main, dark))
    for ex, ey in ((-3.5, -3.0), (3.5, -3.5)):
        pic.disc(hx + ex * s, hy + ey * s, 2.8 * s, lambda dx, dy, r: P.WHITE)
        pic.disc(hx + (ex + 1.0) * s, hy + (ey - 0.6) * s, 1.3 * s, lambda dx, dy, r: P.EYE_BLACK)


def build_icon(size):
    """The icon as a size x size indexed picture (colour 0 clear)."""
    pic = Picture(size, size, CLEAR)
    s = size / 64
    _tile(pic, s)
    _trail(pic, s)
    _head(pic, s)
    return pic


def _rgba_rows(pic):
    """Rows of (r, g, b, a) bytes, top to bottom."""
    rows = []
    for y in range(pic.height):
        row = bytearray()
        for x in range(pic.width):
            c = pic.get(x, y)
            row += bytes(P.PALETTE[c]) + bytes([0 if c == CLEAR else 255])
        rows.append(bytes(row))
    return rows


def icon_png(size):
    pic = build_icon(size)
    return encode_rgba_png(pic.width, pic.height, _rgba_rows(pic))


def icon_bmp(size):
    """A 32-bit BMP with alpha in its fourth byte, rows bottom-up, as SDL reads it."""
    pic = build_icon(size)
    pixels = bytearray()
    for row in reversed(_rgba_rows(pic)):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    header = struct.pack("<IiiHHIIiiII", 40, pic.width, pic.height, 1, 32, 0, len(pixels),
                         2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0,
                              14 + len(header))
    return file_header + header + bytes(pixels)
