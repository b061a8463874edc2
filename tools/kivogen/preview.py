"""Previews of the data files as the game shows them, written as PNG for a look by eye.

They compose the generated pictures the way the game does (digits from the
cut pieces, key names and menus in the font) so the artwork can be judged in
place. Nothing here ends up in data/.
"""

import os

from . import palette as P
from .font import draw_text
from .png import write_png
from .raster import Picture
from .playscreen import horizontal_piece_origin, vertical_piece_origin, FIELD_RECT

# Segment places of the two digits of a score row, as the game draws them:
# (is vertical, x of the tens digit, y below the top of the row).
SEGMENT_PLACES = [(False, 568, 16), (True, 564, 20), (True, 591, 20), (False, 568, 41),
                  (True, 564, 45), (True, 591, 45), (False, 568, 66)]
DIGIT_SEGMENTS = ["1110111", "0010010", "1011101", "1011011", "0111010",
                  "1101011", "1101111", "1010010", "1111111", "1111011"]


def cut_pieces(screen):
    horizontal = [screen.crop(x, y, x + 24, y + 5) for x, y in map(horizontal_piece_origin, range(7))]
    vertical = [screen.crop(x, y, x + 5, y + 22) for x, y in map(vertical_piece_origin, range(7))]
    return horizontal, vertical


def draw_score(screen, pieces, worm, score):
    horizontal, vertical = pieces
    top = 74 * worm
    for place, digit in ((0, score // 10 if score >= 0 else -1), (35, score % 10 if score >= 0 else -1)):
        for seg, (is_vertical, x, dy) in enumerate(SEGMENT_PLACES):
            lit = digit >= 0 and DIGIT_SEGMENTS[digit][seg] == "1"
            piece = (vertical if is_vertical else horizontal)[worm if lit else 6]
            screen.blit(piece, x + place, top + dy, transparent=P.FIELD)


def play_preview(screen):
    pic = Picture(screen.width, screen.height)
    pic.pixels[:] = screen.pixels
    pieces = cut_pieces(screen)
    pic.fill(*FIELD_RECT, P.FIELD)
    for worm, score in enumerate([7, 12, -1, 0, 38, 99]):
        draw_score(pic, pieces, worm, score)
    # a few trail strokes with gaps, in the trail colours
    for worm, colour in enumerate([16, 20, 24, 30, 32, 36]):
        y = 60 + 70 * worm
        for x in range(60, 500):
            if (x // 40) % 5 != 4:
                pic.fill(x, y - 1, x, y + 1, colour)
    return pic


def title_preview(title):
    pic = Picture(title.width, title.height)
    pic.pixels[:] = title.pixels
    on = title.crop(52, 180, 132, 274)
    off = title.crop(141, 180, 221, 274)
    keys = [("Left arrow", "Right arrow"), ("a", "s"), ("", ""), ("* (pad)", "- (pad)"), ("", ""), ("Alt Gr", "Ctrl")]
    for worm in range(6):
        src = on if worm in (0, 1, 3, 5) else off
        block = Picture(src.width, src.height)
        block.pixels[:] = bytes(c + 4 * worm if 16 <= c <= 19 else c for c in src.pixels)
        pic.blit(block, 89 * worm + 52, 180)
        left, right = keys[worm]
        draw_text(pic, left, 89 * worm + 92 - 8 * len(left), 138)
        draw_text(pic, right, 89 * worm + 92 - 8 * len(right), 158)
    for k in range(3):
        x1 = 89 * 0 + 52
        pic.outline(x1 + k, 180 + k, x1 + 80 - k, 274 - k, P.PULSE)
    for i, text in enumerate(["Main Menu", "", "Choose worms", "Go worms!", "Options", "Quit"]):
        draw_text(pic, text, 320 - 8 * len(text), 294 + 25 * i if i < 2 else 344 + 20 * (i - 2))
    y1 = 342 + 20
    pic.outline(100, y1, 540, y1 + 18, P.CURSOR)
    pic.outline(101, y1 + 1, 539, y1 + 17, P.CURSOR)
    return pic


def write_previews(outdir, pictures):
    os.makedirs(outdir, exist_ok=True)
    for name, pic in pictures.items():
        write_png(os.path.join(outdir, name + ".png"), pic.width, pic.height, pic.pixels, P.PALETTE)
