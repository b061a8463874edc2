"""An 8-bit indexed picture in memory with the few drawing operations the artwork needs."""

import math


class Picture:
    def __init__(self, width, height, colour=0):
        self.width = width
        self.height = height
        self.pixels = bytearray([colour]) * (width * height)

    def inside(self, x, y):
        return 0 <= x < self.width and 0 <= y < self.height

    def get(self, x, y):
        return self.pixels[y * self.width + x]

    def put(self, x, y, colour):
        if self.inside(x, y):
            self.pixels[y * self.width + x] = colour

    def fill(self, x0, y0, x1, y1, colour):
        """Fill the rectangle with both corners included, clipped to the picture."""
        x0, x1 = max(0, min(x0, x1)), min(self.width - 1, max(x0, x1))
        y0, y1 = max(0, min(y0, y1)), min(self.height - 1, max(y0, y1))
        if x0 > x1:
            return
        row = bytes([colour]) * (x1 - x0 + 1)
        for y in range(y0, y1 + 1):
            start = y * self.width + x0
            self.pixels[start:start + len(row)] = row

    def outline(self, x0, y0, x1, y1, colour):
        self.fill(x0, y0, x1, y0, colour)
        self.fill(x0, y1, x1, y1, colour)
        self.fill(x0, y0, x0, y1, colour)
        self.fill(x1, y0, x1, y1, colour)

    def bevel(self, x0, y0, x1, y1, light, dark, width=1):
        """Raised edge: light along the top and left, dark along the bottom and right."""
        for k in range(width):
            self.fill(x0 + k, y0 + k, x1 - k, y0 + k, light)
            self.fill(x0 + k, y0 + k, x0 + k, y1 - k, light)
            self.fill(x0 + k, y1 - k, x1 - k, y1 - k, dark)
            self.fill(x1 - k, y0 + k, x1 - k, y1 - k, dark)

    def blit(self, src, x, y, transparent=None):
        for sy in range(src.height):
            for sx in range(src.width):
                c = src.get(sx, sy)
                if c != transparent:
                    self.put(x + sx, y + sy, c)

    def crop(self, x0, y0, x1, y1):
        out = Picture(x1 - x0 + 1, y1 - y0 + 1)
        for y in range(out.height):
            start = (y0 + y) * self.width + x0
            out.pixels[y * out.width:(y + 1) * out.width] = self.pixels[start:start + out.width]
        return out

    def disc(self, cx, cy, r, colour_at):
        """Fill a disc; colour_at(dx, dy, r) picks each pixel's colour (None keeps it)."""
        for y in range(int(math.floor(cy - r)), int(math.ceil(cy + r)) + 1):
            for x in range(int(math.floor(cx - r)), int(math.ceil(cx + r)) + 1):
                dx, dy = x - cx, y - cy
                if dx * dx + dy * dy <= r * r - 0.6 * r:  # no lone pixels at the poles
                    c = colour_at(dx, dy, r)
                    if c is not None:
                        self.put(x, y, c)


def ordered_dither(x, y):
    """4x4 Bayer threshold in 0..1, for smooth gradients in few colours."""
    bayer = (0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5)
    return (bayer[(y & 3) * 4 + (x & 3)] + 0.5) / 16.0


def ramp_colour(first, count, t, x, y):
    """Pick an entry of a ramp of `count` colours for a value t in 0..1, dithered."""
    v = max(0.0, min(1.0, t)) * (count - 1)
    base = int(v)
    if base < count - 1 and (v - base) > ordered_dither(x, y):
        base += 1
    return first + base
