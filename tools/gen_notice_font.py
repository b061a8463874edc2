#!/usr/bin/env python3
"""Write the window's notice font as a C++ header from the game's 6x8 glyphs.

    python3 tools/gen_notice_font.py

The window shows a few lines of text over the picture (an online game held
for its players, the reason an online game ended) in the glyphs the menu
font is drawn from (kivogen/glyphs.py), one byte a row, bit 5 the leftmost
column. Writes platform/backends/sdl/i_notice_font.h.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kivogen.glyphs import GLYPHS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "platform", "backends", "sdl", "i_notice_font.h")
FIRST, LAST = 32, 122


def rows(ch):
    return [int(row.replace("#", "1").replace(".", "0"), 2) for row in GLYPHS[ch]]


def main():
    lines = [
        "// The window's notice font: the menu font's 6x8 glyphs of codes 32..122,",
        "// one byte a row, bit 5 the leftmost column. Written by",
        "// tools/gen_notice_font.py from tools/kivogen/glyphs.py; do not edit.",
        "#ifndef I_NOTICE_FONT_H",
        "#define I_NOTICE_FONT_H",
        "",
        "static const int NOTICE_GLYPH_W = 6, NOTICE_GLYPH_H = 8;",
        "static const int NOTICE_FIRST = %d, NOTICE_LAST = %d;" % (FIRST, LAST),
        "",
        "static const unsigned char NOTICE_FONT[%d][8] = {" % (LAST - FIRST + 1),
    ]
    for code in range(FIRST, LAST + 1):
        values = ", ".join("0x%02X" % r for r in rows(chr(code)))
        lines.append("    {%s}, // %r" % (values, chr(code)))
    lines += ["};", "", "#endif", ""]
    with open(OUT, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
