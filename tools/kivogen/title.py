"""The title picture "data.002": lettering, the worm pictures and the free areas.

Layout the front end relies on: key names are drawn opaque on colour 0 in
the band y 138..173, the six worm places are 81x95 at (89w + 52, 180), the
enabled worm picture is the one at worm 0's place and the disabled one at
worm 1's, and the message area (0,284)-(639,479) is colour 0. The worm
pictures use the entries 16..19 for everything that takes the worm's colour
and only shared, colour-neutral entries for the rest.
"""

import math
import random

from . import palette as P
from .font import CELL, draw_small_text, draw_text
from .logo import layout, word_coverage, letter_colour
from .raster import Picture, ramp_colour

WIDTH, HEIGHT = 640, 480
CARD_X0 = 52
CARD_STEP = 89
CARD_W, CARD_H = 81, 95
CARD_Y = 180
KEY_ROWS = (138, 158)                      # tops of the two rows of key names
KEY_BAND = (KEY_ROWS[0] - 4, KEY_ROWS[1] + CELL + 3)   # the rows and a margin
MESSAGE_TOP = 284
WORM = [P.WORM_BASE + k for k in range(4)]   # main, light, main2, dark of worm 0


def card_x(w):
    return CARD_STEP * w + CARD_X0


def night_sky(pic, rng):
    top = KEY_BAND[0] - 2
    for y in range(top + 1):
        for x in range(WIDTH):
            pic.put(x, y, ramp_colour(P.SKY, 22, (y / top) ** 1.4, x, y))
    for _ in range(140):
        x, y = rng.randrange(WIDTH), rng.randrange(top - 4)
        pic.put(x, y, P.GREY + rng.randrange(6, P.GREY_N))
    for _ in range(12):
        x, y = rng.randrange(4, WIDTH - 4), rng.randrange(4, top - 8)
        pic.put(x, y, P.WHITE)
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            pic.put(x + dx, y + dy, P.GREY + 9)


def lettering(pic):
    height, gap, radius = 84, 30, 9.5
    widths = [0.72, 0.44, 0.82, 0.78]
    total = sum(widths) * height + 3 * gap
    x0, y0 = (WIDTH - total) / 2, 13
    letters = layout(x0, y0, height, gap)
    cover = word_coverage(letters, radius, (0, 0, WIDTH - 1, KEY_BAND[0] - 3))
    for (x, y) in cover:
        pic.put(x + 6, y + 7, P.SKY + 1)          # drop shadow on the sky
    for (x, y) in cover:                          # dark rim around the tubes
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            if (x + dx, y + dy) not in cover:
                pic.put(x + dx, y + dy, P.EYE_BLACK)
    for (x, y), (letter, _, _, shade, _) in cover.items():
        pic.put(x, y, letter_colour(letter, shade, x, y))


def worm_segment(pic, cx, cy, r, shades):
    """One ring of a worm's body: a shaded disc with a darker edge."""
    light, mid, main, dark = shades

    def colour(dx, dy, rad):
        d = math.hypot(dx, dy) / rad
        if d > 0.8:
            return dark
        lit = -(dx + dy) / rad
        if lit > 0.55:
            return light
        return mid if lit > 0.05 else main
    pic.disc(cx, cy, r, colour)


def worm_body(pic, points, radii, shades):
    for (x, y), r in zip(points, radii):
        worm_segment(pic, x, y, r, shades)


def eye(pic, x, y, look_x, look_y):
    pic.disc(x, y, 3.6, lambda dx, dy, r: P.WHITE)
    pic.disc(x + look_x, y + look_y, 1.6, lambda dx, dy, r: P.EYE_BLACK)


def card_frame(card, lamp, label, label_colour):
    card.fill(0, 0, CARD_W - 1, CARD_H - 1, P.steel(2))
    card.bevel(1, 1, CARD_W - 2, CARD_H - 2, P.steel(22), P.steel(6), 2)
    for y in range(3, CARD_H - 3):
        for x in range(3, CARD_W - 3):
            card.put(x, y, ramp_colour(P.SKY, 14, 0.15 + 0.75 * (y / CARD_H), x, y))
    plate_top = CARD_H - 17
    card.fill(5, plate_top, CARD_W - 6, CARD_H - 6, P.steel(3))
    card.fill(6, plate_top + 1, CARD_W - 7, CARD_H - 7, lamp[1])
    card.fill(6, plate_top + 2, CARD_W - 7, CARD_H - 8, lamp[0])
    card.fill(6, CARD_H - 7, CARD_W - 7, CARD_H - 7, lamp[2])
    draw_small_text(card, label, (CARD_W - 6 * len(label)) // 2 + 1, plate_top + 2, label_colour)


def enabled_worm():
    card = Picture(CARD_W, CARD_H)
    main, light, main2, dark = WORM
    card_frame(card, (main, light, dark), "READY", P.EYE_BLACK)
    points, radii = [], []
    for k in range(16):                           # rearing up from the lower left
        t = k / 15
        points.append((12 + 40 * t, 68 - 20 * t + 6 * math.sin(2 * math.pi * t)))
        radii.append(4.0 + 4.5 * t)
    worm_body(card, points, radii, (light, main2, main, dark))
    hx, hy = 58, 40
    worm_segment(card, hx, hy, 12, (light, main2, main, dark))
    eye(card, hx - 3, hy - 4, 1.4, -0.6)
    eye(card, hx + 6, hy - 3, 1.4, -0.6)
    for x in range(hx - 2, hx + 8):               # a grin
        card.put(x, hy + 5 + (1 if hx < x < hx + 6 else 0), P.EYE_BLACK)
    return card


def disabled_worm():
    card = Picture(CARD_W, CARD_H)
    main, light, main2, dark = WORM
    card_frame(card, (dark, dark, dark), "OFF", P.GREY + 12)
    grey = (P.GREY + 10, P.GREY + 7, P.GREY + 5, P.GREY + 2)
    points, radii = [], []
    for k in range(16):                           # lying flat, asleep
        t = k / 15
        points.append((12 + 40 * t, 68 + 2.5 * math.sin(3 * math.pi * t)))
        radii.append(4.0 + 3.0 * t)
    worm_body(card, points, radii, grey)
    hx, hy = 59, 66
    worm_segment(card, hx, hy, 9, grey)
    for ex in (hx - 4, hx + 3):                   # closed eyes
        for dx in range(-2, 3):
            card.put(ex + dx, hy - 3 + (1 if abs(dx) < 2 else 0), P.EYE_BLACK)
    draw_small_text(card, "z", 62, 46, P.GREY + 9)
    draw_small_text(card, "Z", 68, 36, P.GREY + 12)
    return card


def front_panel(pic, rng):
    top, bottom = KEY_BAND[1] + 1, MESSAGE_TOP - 1
    for y in range(top, bottom + 1):
        streak = rng.uniform(-1, 1)
        for x in range(WIDTH):
            pic.put(x, y, P.steel(int(round(7 + streak + rng.uniform(-0.8, 0.8)))))
    pic.fill(0, top, WIDTH - 1, top, P.steel(18))
    pic.fill(0, bottom - 1, WIDTH - 1, bottom - 1, P.steel(16))
    pic.fill(0, bottom, WIDTH - 1, bottom, P.steel(3))
    pic.fill(0, KEY_BAND[0] - 1, WIDTH - 1, KEY_BAND[0] - 1, P.steel(12))


def build_title():
    rng = random.Random(2002)
    pic = Picture(WIDTH, HEIGHT, P.BLACK)
    night_sky(pic, rng)
    lettering(pic)
    tagline = "2 to 6 worms, one keyboard"
    draw_text(pic, tagline, (WIDTH - 16 * len(tagline)) // 2, 113, opaque=False)
    front_panel(pic, rng)
    on, off = enabled_worm(), disabled_worm()
    for w in range(6):
        pic.blit(on if w == 0 else off, card_x(w), CARD_Y)
    return pic
