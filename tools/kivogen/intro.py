"""The intro "data.004": worms race across a night sky and crawl the name onto it.

80 frames at 4/70 s each (4.6 s). The palette fades in from black, six worms
cross the screen leaving gappy trails, then four worms write "KIVO" in shiny
tubes, the letters flash, a glint runs over them and a line of text types
itself out underneath. The last frame is what stays on screen while the game
holds it.
"""

import math
import os
import random

from . import palette as P
from .fli import WIDTH, HEIGHT, encode_fli, decode_fli
from .font import render_glyph
from .logo import layout, word_coverage, letter_colour, tube_shade
from .png import write_png
from .raster import Picture

SPEED = 4                # 1/70 s per frame
FRAMES = 80
FADE_IN = 8
LETTER_START, LETTER_STEP, LETTER_FRAMES = 22, 6, 16
FLASH = 56
GLINT_START, GLINT_FRAMES = 60, 12
TEXT_START = 62
TEXT = "get ready, worms!"
TRAIL_COLOURS = [16, 20, 24, 30, 32, 36]


def sky(rng):
    pic = Picture(WIDTH, HEIGHT)
    for y in range(HEIGHT):
        pic.fill(0, y, WIDTH - 1, y, P.SKY + int(20 * (y / HEIGHT) ** 1.3))
    for _ in range(90):
        pic.put(rng.randrange(WIDTH), rng.randrange(HEIGHT), P.GREY + rng.randrange(5, P.GREY_N))
    return pic


def worm_paths(rng):
    """Each worm's head positions, one per frame, on a wavy course across the screen."""
    starts = [(-8, 40, -15), (328, 70, 195), (60, 208, 70), (-8, 165, 20), (328, 150, 160), (250, -8, 245)]
    paths = []
    for x, y, heading in starts:
        swing, rate, phase = rng.uniform(0.6, 1.0), rng.uniform(0.015, 0.03), rng.uniform(0, 6.28)
        points, travelled = [], 0
        for _ in range(FRAMES):
            points.append((x, y))
            for _ in range(7):
                travelled += 1
                heading += swing * math.sin(phase + rate * travelled)
                x += math.cos(math.radians(heading))
                y -= math.sin(math.radians(heading))
        paths.append(points)
    return paths


def draw_trails(pic, paths, frame):
    """Trails up to the given frame, with a gap every 64 pixels, and a round head on each."""
    for colour, points in zip(TRAIL_COLOURS, paths):
        travelled = 0.0
        for (ax, ay), (bx, by) in zip(points[:frame], points[1:frame + 1]):
            steps = 7
            for k in range(steps):
                travelled += 1
                if travelled % 64 > 54:
                    continue
                x, y = ax + (bx - ax) * k / steps, ay + (by - ay) * k / steps
                pic.fill(int(x) - 1, int(y) - 1, int(x) + 1, int(y) + 1, colour)
        hx, hy = points[frame]
        pic.disc(hx, hy, 3.5, lambda dx, dy, r, c=colour: c + P.W_LIGHT if dx + dy < -1 else c)


def letter_progress(letter, frame):
    t = (frame - (LETTER_START + LETTER_STEP * letter)) / LETTER_FRAMES
    return max(0.0, min(1.0, t))


def draw_logo(pic, letters, cover, frame):
    """The letters as far as their worms have crawled; a full letter flashes, then glints."""
    shown = {}
    for li, paths in enumerate(letters):
        total = sum(length for length, _ in paths)
        reach = letter_progress(li, frame) * total
        for pi, (length, _) in enumerate(paths):
            shown[(li, pi)] = reach
            reach -= length
    visible = [(xy, c) for xy, c in cover.items()
               if letter_progress(c[0], frame) > 0 and c[2] <= shown[(c[0], c[1])]]
    points = {xy for xy, _ in visible}
    for (x, y), _ in visible:
        pic.put(x + 4, y + 4, P.SKY)
    for (x, y) in points:
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            if (x + dx, y + dy) not in points:
                pic.put(x + dx, y + dy, P.EYE_BLACK)
    glint = GLINT_START <= frame < GLINT_START + GLINT_FRAMES
    band = 40 + (frame - GLINT_START) * 22
    for (x, y), (li, _, _, shade, _) in visible:
        if glint and abs((x + y * 0.6) - band) < 9:
            shade = min(1.0, shade + 0.45)
        pic.put(x, y, letter_colour(li, shade, x, y))
    for li, paths in enumerate(letters):
        if 0 < letter_progress(li, frame) < 1:
            draw_head(pic, li, head_position(paths, shown, li))


def head_position(paths, shown, li):
    """The point on the letter's paths that its worm has reached."""
    for pi, (length, segs) in enumerate(paths):
        reach = shown[(li, pi)]
        if reach <= length:
            for (ax, ay), (bx, by), start in segs:
                seg = math.hypot(bx - ax, by - ay)
                if reach <= start + seg:
                    t = 0 if seg == 0 else (reach - start) / seg
                    return ax + (bx - ax) * t, ay + (by - ay) * t
    return segs[-1][1]


def draw_head(pic, letter, position):
    """The writing worm's head: a bigger shiny ball of the letter's colour."""
    hx, hy = position
    pic.disc(hx, hy, 8.5, lambda dx, dy, r: letter_colour(
        letter, tube_shade(dx, dy, r + 0.5), int(hx + dx), int(hy + dy)))


def draw_typed_text(pic, frame):
    shown = TEXT[:max(0, frame - TEXT_START + 1)]
    x0 = (WIDTH - 16 * len(TEXT)) // 2
    for i, ch in enumerate(shown):
        glyph = render_glyph(ch)
        pic.blit(glyph, x0 + 16 * i, 168, transparent=P.BLACK)


def palette_at(frame):
    pal = P.PALETTE6
    if frame < FADE_IN:
        f = (frame + 1) / FADE_IN
        return [tuple(int(v * f) for v in c) for c in pal]
    if FLASH <= frame < FLASH + 4:
        f = [0.7, 0.45, 0.25, 0.1][frame - FLASH]
        return [tuple(int(round(v + (63 - v) * f)) for v in c) for c in pal]
    return list(pal)


def build_frames():
    rng = random.Random(4004)
    background = sky(rng)
    paths = worm_paths(rng)
    height, gap = 62, 20
    widths = [0.72, 0.44, 0.82, 0.78]
    x0 = (WIDTH - (sum(widths) * height + 3 * gap)) / 2
    letters = layout(x0, 60, height, gap)
    cover = word_coverage(letters, 6.5, (0, 0, WIDTH - 1, HEIGHT - 1))
    frames = []
    for frame in range(FRAMES):
        pic = Picture(WIDTH, HEIGHT)
        pic.pixels[:] = background.pixels
        draw_trails(pic, paths, min(frame, 44))
        draw_logo(pic, letters, cover, frame)
        draw_typed_text(pic, frame)
        frames.append((bytes(pic.pixels), palette_at(frame)))
    return frames


def build_intro():
    frames = build_frames()
    data = encode_fli(frames, SPEED)
    decoded = decode_fli(data)
    assert [f for f, _ in decoded] == [f for f, _ in frames] + [frames[0][0]], "FLI round trip failed"
    return data


def write_preview_frames(outdir):
    """A contact sheet of every 8th frame of the intro, decoded from the encoded file."""
    decoded = decode_fli(build_intro())
    picks = list(range(0, FRAMES, 8)) + [FRAMES - 1]
    sheet = Picture(WIDTH * 3, HEIGHT * ((len(picks) + 2) // 3))
    rgb = {}
    for n, k in enumerate(picks):
        pixels, pal = decoded[k]
        # one common palette for the sheet: show the frame's own colours by nearest shared entry
        for y in range(HEIGHT):
            for x in range(WIDTH):
                c = pixels[y * WIDTH + x]
                key = pal[c]
                if key not in rgb:
                    rgb[key] = min(range(256), key=lambda i: sum((a - b) ** 2 for a, b in zip(P.PALETTE6[i], key)))
                sheet.put((n % 3) * WIDTH + x, (n // 3) * HEIGHT + y, rgb[key])
    write_png(os.path.join(outdir, "intro_frames.png"), sheet.width, sheet.height, sheet.pixels, P.PALETTE)
