"""The shared 256-colour palette of the title picture, the font sheet and the play screen.

Colours are given in the display's 6-bit form (0..63) and widened to 8 bits
for the files, so that the game's divide-by-four gives back exactly these values.
"""

BLACK = 0
GAP = 1            # free space that marks a gap in a trail: looks like the field
FONT = (2, 3, 4, 5)  # glyph face, light at the top to dark at the bottom
FONT_SHADOW = 6
FIELD = 7          # the empty play field, also the transparent colour of the digit pieces
CURSOR = 8         # menu cursor
PULSE = 10         # worm-selection cursor, rewritten by the game while it pulses
WORM_BASE = 16     # worm w owns WORM_BASE + 4w .. WORM_BASE + 4w + 3
# Roles of the four entries of a worm block; worm 3 draws its trail in +2,
# the others in +0, so both are full-strength colours.
W_MAIN, W_LIGHT, W_MAIN2, W_DARK = 0, 1, 2, 3

STEEL = 40         # 32-step blue-grey ramp, dark to light (frames, bevels)
STEEL_N = 32
SKY = 72           # 32-step night-sky ramp, black-blue to violet
SKY_N = 32
TINT = 104         # 6 worms x 8 tinted shades, dark to light (score rows, labels)
TINT_N = 8
GHOST = 152        # 4 dim shades for unlit digit segments, dark to light
LOGO = 160         # 4 letters x 16 shades for the title lettering, dark to light
LOGO_N = 16
WHITE = 224
GREY = 225         # 16-step neutral grey ramp, dark to light (sleeping worm)
GREY_N = 16
EYE_BLACK = 241

WORM_HUES = [
    (63, 10, 8),    # red
    (14, 26, 63),   # blue
    (10, 54, 10),   # green
    (63, 58, 6),    # yellow
    (46, 14, 62),   # purple
    (6, 54, 60),    # cyan
]
WORM_NAMES = ["red", "blue", "green", "yellow", "purple", "cyan"]
LOGO_HUES = [WORM_HUES[0], WORM_HUES[3], WORM_HUES[2], WORM_HUES[1]]


def steel(i):
    """The entry of step i of the steel ramp, held to the ramp's ends."""
    return STEEL + max(0, min(STEEL_N - 1, i))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def scale(c, f):
    return tuple(min(63, int(round(v * f))) for v in c)


def ramp(dark, light, n):
    return [mix(dark, light, i / (n - 1)) for i in range(n)]


def worm_block(w):
    hue = WORM_HUES[w]
    block = [None] * 4
    block[W_MAIN] = hue
    block[W_LIGHT] = mix(hue, (63, 63, 63), 0.55)
    block[W_MAIN2] = mix(hue, (63, 63, 63), 0.18)
    block[W_DARK] = scale(hue, 0.5)
    return block


def _shaded_ramp(hue, n):
    """Dark shade of a hue, through the hue itself, to a near-white highlight."""
    dark = scale(hue, 0.18)
    lower = ramp(dark, hue, n * 5 // 8)
    upper = ramp(hue, mix(hue, (63, 63, 63), 0.85), n - len(lower) + 1)[1:]
    return lower + upper


def build_palette6():
    pal = [(0, 0, 0)] * 256
    pal[GAP] = (2, 3, 10)
    pal[FIELD] = (2, 3, 9)
    for i, c in enumerate([(63, 63, 54), (63, 57, 28), (62, 46, 10), (54, 30, 4)]):
        pal[FONT[i]] = c
    pal[FONT_SHADOW] = (24, 10, 30)
    pal[CURSOR] = (20, 60, 63)
    pal[9] = (32, 32, 32)
    pal[PULSE] = (63, 0, 0)
    for w in range(6):
        for k, c in enumerate(worm_block(w)):
            pal[WORM_BASE + 4 * w + k] = c
        hue = WORM_HUES[w]
        for k, c in enumerate(ramp(scale(hue, 0.05), scale(hue, 0.8), TINT_N)):
            pal[TINT + TINT_N * w + k] = c
    for i, c in enumerate(ramp((3, 4, 8), (58, 60, 63), STEEL_N)):
        pal[STEEL + i] = c
    for i, c in enumerate(ramp((0, 0, 4), (22, 8, 30), SKY_N)):
        pal[SKY + i] = c
    for i, c in enumerate(ramp((5, 6, 9), (11, 12, 16), 4)):
        pal[GHOST + i] = c
    for letter, hue in enumerate(LOGO_HUES):
        for k, c in enumerate(_shaded_ramp(hue, LOGO_N)):
            pal[LOGO + LOGO_N * letter + k] = c
    pal[WHITE] = (63, 63, 63)
    for i, c in enumerate(ramp((6, 6, 7), (52, 52, 54), GREY_N)):
        pal[GREY + i] = c
    pal[EYE_BLACK] = (1, 1, 2)
    return pal


def widen(pal6):
    """6-bit components to 8 bits, (v << 2) | (v >> 4), as the display converts back losslessly."""
    return [tuple((v << 2) | (v >> 4) for v in c) for c in pal6]


PALETTE6 = build_palette6()
PALETTE = widen(PALETTE6)
