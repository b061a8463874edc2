"""The play screen "data.003": frame, score column and the sheet of digit pieces.

The field (10,10)-(551,470) is left in the field colour; the game fills it
again after it has cut the 14 digit pieces that lie inside it. Everything
outside the field is brushed steel and score windows drawn in entries that are
neither the field (7) nor the gap colour (1) and outside the worm blocks
(16..39), which the win sequence rotates.
"""

import random

from . import palette as P
from .font import draw_small_text, draw_text
from .raster import Picture, ramp_colour

WIDTH, HEIGHT = 640, 480
FIELD_RECT = (10, 10, 551, 470)
ROW_HEIGHT = 74
PIECE_W, PIECE_H = 25, 6     # a horizontal piece; a vertical one is PIECE_H x PIECE_W - 2
UNLIT = 6


def brushed_steel(pic, rng):
    """Base texture: horizontal brush strokes on mid-dark steel, lighter to the top."""
    for y in range(HEIGHT):
        streak = rng.uniform(-1.2, 1.2)
        for x in range(WIDTH):
            level = 12.5 - 3.0 * y / HEIGHT + streak + rng.uniform(-1.0, 1.0)
            pic.pixels[y * WIDTH + x] = P.steel(int(round(level)))


def field_well(pic):
    """The field sits in a well: a bevel that falls toward it, and a dark lip next to it."""
    x0, y0, x1, y1 = FIELD_RECT
    pic.bevel(0, 0, WIDTH - 1, HEIGHT - 1, P.steel(26), P.steel(4), 2)
    pic.bevel(x0 - 5, y0 - 5, x1 + 5, y1 + 5, P.steel(22), P.steel(5), 1)
    pic.bevel(x0 - 4, y0 - 4, x1 + 4, y1 + 4, P.steel(18), P.steel(7), 1)
    pic.bevel(x0 - 3, y0 - 3, x1 + 3, y1 + 3, P.steel(6), P.steel(20), 2)
    pic.outline(x0 - 1, y0 - 1, x1 + 1, y1 + 1, P.steel(1))
    pic.fill(x0, y0, x1, y1, P.FIELD)


def score_window(pic, w):
    """Worm w's row of the score column: a tinted glass window with the worm's name."""
    top = ROW_HEIGHT * w
    x0, y0, x1, y1 = 558, top + 3, 636, top + 72
    pic.bevel(x0 - 1, y0 - 1, x1 + 1, y1 + 1, P.steel(5), P.steel(22), 1)
    tint = P.TINT + P.TINT_N * w
    header = y0 + 11
    for y in range(y0, header + 1):
        for x in range(x0, x1 + 1):
            pic.put(x, y, ramp_colour(tint + 1, 3, 1 - (y - y0) / 11, x, y))
    pic.fill(x0, header + 1, x1, header + 1, P.steel(2))
    for y in range(header + 2, y1 + 1):
        t = (y - header - 2) / (y1 - header - 2)
        for x in range(x0, x1 + 1):
            pic.put(x, y, ramp_colour(tint, 2, 0.6 * (1 - t), x, y))
    name = P.WORM_NAMES[w].upper()
    draw_small_text(pic, name, x0 + 4, y0 + 2, tint + 7, shadow=tint)
    lamp_x, lamp_y = x1 - 6, y0 + 5
    pic.disc(lamp_x, lamp_y, 3.2, lambda dx, dy, r: tint + (7 if dx + dy < -1 else 6 if dx + dy < 2 else 5))


def piece_rows(length, thickness):
    """Spans of a bevelled bar lying along x: for each row across it, its first and last pixel."""
    spans = []
    for k in range(thickness):
        inset = 3 - min(k, thickness - 1 - k)
        inset = max(1, inset)
        spans.append((inset, length - 1 - inset))
    return spans


def piece_colours(k):
    """The shades across a bar, from its lit (top or left) edge to its shadowed edge."""
    if k == UNLIT:
        return [P.GHOST + 3, P.GHOST + 2, P.GHOST + 1, P.GHOST + 1, P.GHOST + 1, P.GHOST]
    base = P.WORM_BASE + 4 * k
    return [base + P.W_LIGHT, base + P.W_MAIN2, base + P.W_MAIN, base + P.W_MAIN,
            base + P.W_MAIN, base + P.W_DARK]


def draw_piece(pic, k, x, y, vertical):
    """Piece k of the sheet with its top left corner at (x, y); colour 7 around the bar."""
    length = PIECE_W if not vertical else PIECE_W - 2
    width, height = (PIECE_H, length) if vertical else (length, PIECE_H)
    pic.fill(x, y, x + width - 1, y + height - 1, P.FIELD)
    colours = piece_colours(k)
    for across, (first, last) in enumerate(piece_rows(length, PIECE_H)):
        for along in range(first, last + 1):
            if vertical:
                pic.put(x + across, y + along, colours[across])
            else:
                pic.put(x + along, y + across, colours[across])


def horizontal_piece_origin(i):
    return 25, 24 + 6 * i


def vertical_piece_origin(i):
    return 61 + 6 * i, 24


def piece_sheet(pic):
    for i in range(7):
        draw_piece(pic, i, *horizontal_piece_origin(i), vertical=False)
        draw_piece(pic, i, *vertical_piece_origin(i), vertical=True)


def build_play_screen():
    rng = random.Random(3003)
    pic = Picture(WIDTH, HEIGHT)
    brushed_steel(pic, rng)
    field_well(pic)
    pic.bevel(555, 2, 637, 477, P.steel(5), P.steel(22), 1)
    for w in range(6):
        score_window(pic, w)
    draw_text(pic, "KIVO", 565, 452)
    piece_sheet(pic)
    return pic
