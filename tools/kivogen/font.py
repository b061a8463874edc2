"""The font sheet "data.001": glyphs of codes 32..122 in 16x16 cells, 40 to a row.

The hand-drawn 6x8 glyphs are doubled with the Scale2x rule (which rounds off
diagonal steps instead of leaving stairs), shaded from light at the top to
dark at the bottom, and given a drop shadow down and to the right. Background
pixels are colour 0 because the game copies glyphs opaque.
"""

from . import palette as P
from .glyphs import GLYPHS
from .raster import Picture

CELL = 16
PER_ROW = 40
FIRST, LAST = 32, 122


def glyph_bits(ch):
    """The 6x8 grid of a character as a list of rows of 0/1."""
    return [[1 if c == "#" else 0 for c in row] for row in GLYPHS[ch]]


def scale2x(bits):
    h, w = len(bits), len(bits[0])

    def at(x, y):
        return bits[y][x] if 0 <= x < w and 0 <= y < h else 0

    out = [[0] * (2 * w) for _ in range(2 * h)]
    for y in range(h):
        for x in range(w):
            p, a, b, c, d = at(x, y), at(x, y - 1), at(x + 1, y), at(x - 1, y), at(x, y + 1)
            e0 = a if (c == a and c != d and a != b) else p
            e1 = b if (a == b and a != c and b != d) else p
            e2 = c if (d == c and d != b and c != a) else p
            e3 = d if (b == d and b != a and d != c) else p
            out[2 * y][2 * x], out[2 * y][2 * x + 1] = e0, e1
            out[2 * y + 1][2 * x], out[2 * y + 1][2 * x + 1] = e2, e3
    return out


def embolden(mask):
    """Widen every stroke by one pixel to the right: the bold face."""
    return [[1 if row[x] or (x > 0 and row[x - 1]) else 0 for x in range(len(row))] + [row[-1]]
            for row in mask]


def render_glyph(ch):
    """One 16x16 cell of the sheet."""
    cell = Picture(CELL, CELL, P.BLACK)
    mask = embolden(scale2x(glyph_bits(ch)))
    ox = 1
    for y in range(CELL):
        for x in range(len(mask[0])):
            if mask[y][x] and not _set(mask, x - 1, y - 1):
                cell.put(ox + x + 1, y + 1, P.FONT_SHADOW)
    for y in range(CELL):
        for x in range(len(mask[0])):
            if mask[y][x]:
                cell.put(ox + x, y, P.FONT[min(3, y * 4 // 14)])
    return cell


def _set(mask, x, y):
    return 0 <= y < len(mask) and 0 <= x < len(mask[0]) and mask[y][x]


def cell_origin(code):
    k = code - FIRST
    return CELL * (k % PER_ROW), CELL * (k // PER_ROW)


def build_sheet():
    sheet = Picture(640, 48, P.BLACK)
    for code in range(FIRST, LAST + 1):
        x, y = cell_origin(code)
        sheet.blit(render_glyph(chr(code)), x, y)
    return sheet


def draw_text(pic, text, x, y, opaque=True):
    """Draw text in the menu font, 16 pixels a character; opaque as the game draws it."""
    for i, ch in enumerate(text):
        pic.blit(render_glyph(ch), x + CELL * i, y, None if opaque else P.BLACK)


def draw_small_text(pic, text, x, y, colour, shadow=None):
    """Draw text with the undoubled 6x8 glyphs, 6 pixels a character, transparent."""
    for i, ch in enumerate(text):
        bits = glyph_bits(ch)
        for gy, row in enumerate(bits):
            for gx, b in enumerate(row):
                if b:
                    if shadow is not None:
                        pic.put(x + 6 * i + gx + 1, y + gy + 1, shadow)
                    pic.put(x + 6 * i + gx, y + gy, colour)
