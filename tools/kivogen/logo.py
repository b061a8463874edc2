"""The "KIVO" lettering: four letters written as shiny tubes, like fat worm trails.

Each letter is a list of stroke paths in a unit box (x right, y down). A pixel
belongs to a letter when it lies within the tube radius of one of its paths;
it is shaded as a lit cylinder, so the letters look round and glossy. The
intro reveals the same tubes along their paths, so the letters appear to be
crawled onto the screen.
"""

import math

from . import palette as P
from .raster import ramp_colour

LETTERS = "KIVO"
# Width of each letter's box relative to its height, and its stroke paths.
LETTER_SHAPES = {
    "K": (0.72, [[(0.0, 0.0), (0.0, 1.0)], [(0.78, 0.0), (0.06, 0.52), (0.8, 1.0)]]),
    "I": (0.44, [[(0.0, 0.0), (0.44, 0.0)], [(0.22, 0.0), (0.22, 1.0)], [(0.0, 1.0), (0.44, 1.0)]]),
    "V": (0.82, [[(0.0, 0.0), (0.41, 1.0), (0.82, 0.0)]]),
    "O": (0.78, [[(0.39 + 0.39 * math.sin(2 * math.pi * k / 48),
                   0.5 - 0.5 * math.cos(2 * math.pi * k / 48)) for k in range(49)]]),
}
LIGHT = (-0.45, -0.65, 0.62)


def _normalise(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


LIGHT_DIR = _normalise(LIGHT)
HALF = _normalise((LIGHT_DIR[0], LIGHT_DIR[1], LIGHT_DIR[2] + 1.0))


def layout(x, y, height, gap):
    """Segments of the whole word in pixels: a list per letter of (path, [(p, q, start length)])."""
    letters = []
    for ch in LETTERS:
        aspect, paths = LETTER_SHAPES[ch]
        placed = []
        for path in paths:
            pts = [(x + px * height, y + py * height) for px, py in path]
            segs, run = [], 0.0
            for p, q in zip(pts, pts[1:]):
                segs.append((p, q, run))
                run += math.dist(p, q)
            placed.append((run, segs))
        letters.append(placed)
        x += aspect * height + gap
    return letters


def nearest(px, py, segs):
    """Distance to the path, the offset vector to it and the path length at the nearest point."""
    best = None
    for (ax, ay), (bx, by), start in segs:
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
        qx, qy = ax + t * dx, ay + t * dy
        d = math.hypot(px - qx, py - qy)
        if best is None or d < best[0]:
            best = (d, px - qx, py - qy, start + t * math.sqrt(length2))
    return best


def tube_shade(vx, vy, radius):
    """Brightness 0..1 of a lit glossy cylinder at offset (vx, vy) from its axis."""
    nx, ny = vx / radius, vy / radius
    nz = math.sqrt(max(0.0, 1.0 - nx * nx - ny * ny))
    diffuse = max(0.0, nx * LIGHT_DIR[0] + ny * LIGHT_DIR[1] + nz * LIGHT_DIR[2])
    specular = max(0.0, nx * HALF[0] + ny * HALF[1] + nz * HALF[2]) ** 24
    return min(1.0, 0.12 + 0.62 * diffuse + 0.9 * specular)


def word_coverage(letters, radius, bounds):
    """For every pixel in bounds that a tube covers: (letter, path, length along path, shade)."""
    x0, y0, x1, y1 = bounds
    cover = {}
    for li, paths in enumerate(letters):
        for pi, (_, segs) in enumerate(paths):
            xs = [c for (a, b, _) in segs for c in (a[0], b[0])]
            ys = [c for (a, b, _) in segs for c in (a[1], b[1])]
            for y in range(max(y0, int(min(ys) - radius - 1)), min(y1, int(max(ys) + radius + 1)) + 1):
                for x in range(max(x0, int(min(xs) - radius - 1)), min(x1, int(max(xs) + radius + 1)) + 1):
                    d, vx, vy, along = nearest(x, y, segs)
                    if d <= radius and ((x, y) not in cover or d < cover[(x, y)][4]):
                        cover[(x, y)] = (li, pi, along, tube_shade(vx, vy, radius), d)
    return cover


def letter_colour(letter, shade, x, y):
    return ramp_colour(P.LOGO + P.LOGO_N * letter, P.LOGO_N, shade, x, y)
