#!/usr/bin/env python3
"""Make every data file of KIVO from scratch.

    python3 tools/gen_data.py [--out DIR] [--preview DIR]

Writes the files into DIR (default: data/ beside tools/). Fixed seeds and no
time stamps: two runs give byte-identical files. --preview also writes PNG
views of the pictures as the game composes them.
"""

import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kivogen import font, icon, intro, palette as P, pcx, playscreen, preview, sounds, title  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The sound card record: Sound Blaster family card, port 0x220, IRQ 5, DMA 1, 22050 Hz.
SOUND_CFG = struct.pack("<BBHBBH", 1, 0, 0x220, 5, 1, 22050)

# The window icon the program sets, and the desktop icon installed with it.
ICON_WINDOW_SIZE = 64
ICON_DESKTOP_SIZE = 128


def write(outdir, name, data):
    with open(os.path.join(outdir, name), "wb") as out:
        out.write(data)


def picture_file(pic):
    return pcx.encode_pcx(pic.width, pic.height, pic.pixels, P.PALETTE)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "data"))
    parser.add_argument("--preview", help="also write PNG views into this directory")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    sheet = font.build_sheet()
    title_pic = title.build_title()
    play_pic = playscreen.build_play_screen()
    write(args.out, "data.001", picture_file(sheet))
    write(args.out, "data.002", picture_file(title_pic))
    write(args.out, "data.003", picture_file(play_pic))
    write(args.out, "data.004", intro.build_intro())
    for name, data in sounds.build_sounds().items():
        write(args.out, name, data)
    write(args.out, "SOUND.CFG", SOUND_CFG)
    write(args.out, "icon.bmp", icon.icon_bmp(ICON_WINDOW_SIZE))
    write(args.out, "icon.png", icon.icon_png(ICON_DESKTOP_SIZE))

    if args.preview:
        preview.write_previews(args.preview, {
            "font": sheet,
            "title": title_pic,
            "title_in_use": preview.title_preview(title_pic),
            "play": play_pic,
            "play_in_use": preview.play_preview(play_pic),
        })
        intro.write_preview_frames(args.preview)


if __name__ == "__main__":
    main()
