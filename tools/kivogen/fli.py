"""Encoder (and a checking decoder) for FLI animations: 320x200, 256 colours.

A file is the 128-byte header, then one frame per picture and the closing
ring frame (the change from the last picture back to the first, for players
that loop). The first frame carries the whole palette (COLOR_64) and the
picture as byte runs (BRUN); every later frame carries only what changed:
the palette entries that differ (COLOR_64) and the changed pixels as line
deltas (LC). A frame without changes has no chunks.
"""

import struct

WIDTH, HEIGHT = 320, 200
FLI_MAGIC = 0xAF11
FRAME_MAGIC = 0xF1FA
COLOR_64, LC, BRUN = 11, 12, 15


def _chunk(kind, data):
    if len(data) & 1:
        data += b"\0"
    return struct.pack("<IH", 6 + len(data), kind) + data


def _frame(chunks):
    body = b"".join(chunks)
    return struct.pack("<IHH8s", 16 + len(body), FRAME_MAGIC, len(chunks), bytes(8)) + body


def color64(old, new):
    """Packets for the entries of `new` (6-bit RGB triples) that differ from `old` (None: all)."""
    packets, index, i = [], 0, 0
    while i < 256:
        if old is not None and old[i] == new[i]:
            i += 1
            continue
        j = i
        while j < 256 and (old is None or old[j] != new[j]):
            j += 1
        colours = b"".join(bytes(new[k]) for k in range(i, j))
        packets.append(struct.pack("<BB", i - index, (j - i) & 0xFF) + colours)
        index = j
        i = j
    if not packets:
        return None
    return struct.pack("<H", len(packets)) + b"".join(packets)


def _runs(line):
    """Split a byte string into (is_repeat, bytes) pieces: runs of 3 or more become repeats."""
    pieces, literal, i = [], bytearray(), 0
    while i < len(line):
        j = i
        while j < len(line) and line[j] == line[i]:
            j += 1
        if j - i >= 3:
            if literal:
                pieces.append((False, bytes(literal)))
                literal = bytearray()
            pieces.append((True, line[i:j]))
        else:
            literal += line[i:j]
        i = j
    if literal:
        pieces.append((False, bytes(literal)))
    return pieces


def brun(pixels):
    out = bytearray()
    for y in range(HEIGHT):
        packets = bytearray()
        count = 0
        for repeat, piece in _runs(pixels[y * WIDTH:(y + 1) * WIDTH]):
            for k in range(0, len(piece), 127 if repeat else 128):
                part = piece[k:k + (127 if repeat else 128)]
                if repeat:
                    packets += struct.pack("<bB", len(part), part[0])
                else:
                    packets += struct.pack("<b", -len(part)) + part
                count += 1
        out.append(count if count < 256 else 0)
        out += packets
    return bytes(out)


def _changed_spans(old, new):
    """Changed stretches of a line as (start, end); gaps of up to 3 equal pixels are bridged."""
    spans, x = [], 0
    while x < WIDTH:
        if old[x] == new[x]:
            x += 1
            continue
        start = x
        end = x + 1
        while end < WIDTH:
            if old[end] != new[end]:
                end += 1
                continue
            gap = end
            while gap < WIDTH and old[gap] == new[gap] and gap - end < 4:
                gap += 1
            if gap < WIDTH and gap - end < 4:
                end = gap
            else:
                break
        spans.append((start, end))
        x = end
    return spans


def _lc_line(old, new):
    packets, count, x = bytearray(), 0, 0
    for start, end in _changed_spans(old, new):
        skip = start - x
        while skip > 255:                     # a skip byte holds 255 at most: copy one pixel as is
            packets += struct.pack("<BbB", 255, 1, new[x + 255])
            count += 1
            x += 256
            skip = start - x
        first = True
        for repeat, piece in _runs(new[start:end]):
            for k in range(0, len(piece), 127):
                part = piece[k:k + 127]
                packets.append(skip if first else 0)
                first = False
                if repeat:
                    packets += struct.pack("<bB", -len(part), part[0])
                else:
                    packets += struct.pack("<b", len(part)) + part
                count += 1
        x = end
    return count, bytes(packets)


def _whole_line(line):
    packets = bytearray()
    for x in range(0, WIDTH, 127):
        part = line[x:x + 127]
        packets += struct.pack("<Bb", 0, len(part)) + part
    return (WIDTH + 126) // 127, bytes(packets)


def lc(old, new):
    rows = [y for y in range(HEIGHT) if old[y * WIDTH:(y + 1) * WIDTH] != new[y * WIDTH:(y + 1) * WIDTH]]
    if not rows:
        return None
    first, last = rows[0], rows[-1]
    out = bytearray(struct.pack("<HH", first, last - first + 1))
    for y in range(first, last + 1):
        line_old, line_new = old[y * WIDTH:(y + 1) * WIDTH], new[y * WIDTH:(y + 1) * WIDTH]
        count, packets = _lc_line(line_old, line_new)
        if count > 255:                       # too busy for packets: send the whole line
            count, packets = _whole_line(line_new)
        out.append(count)
        out += packets
    return bytes(out)


def delta_frame(old_pixels, old_pal, new_pixels, new_pal):
    chunks = []
    colours = color64(old_pal, new_pal)
    if colours is not None:
        chunks.append(_chunk(COLOR_64, colours))
    lines = lc(old_pixels, new_pixels)
    if lines is not None:
        chunks.append(_chunk(LC, lines))
    return _frame(chunks)


def encode_fli(frames, speed):
    """frames: list of (pixels, palette) with 320*200 indices and 256 6-bit RGB triples."""
    first_pixels, first_pal = frames[0]
    body = [_frame([_chunk(COLOR_64, color64(None, first_pal)), _chunk(BRUN, brun(first_pixels))])]
    for (old_px, old_pal), (new_px, new_pal) in zip(frames, frames[1:]):
        body.append(delta_frame(old_px, old_pal, new_px, new_pal))
    last_pixels, last_pal = frames[-1]
    body.append(delta_frame(last_pixels, last_pal, first_pixels, first_pal))
    data = b"".join(body)
    header = struct.pack("<IHHHHHHH", 128 + len(data), FLI_MAGIC, len(frames), WIDTH, HEIGHT, 8, 0, speed)
    return header + bytes(128 - len(header)) + data


def decode_fli(data):
    """The pictures and palettes of every frame, ring frame included (to check the encoder)."""
    count = struct.unpack_from("<H", data, 6)[0]
    pixels, pal = bytearray(WIDTH * HEIGHT), [(0, 0, 0)] * 256
    out, pos = [], 128
    for _ in range(count + 1):
        size, magic, chunks = struct.unpack_from("<IHH", data, pos)
        assert magic == FRAME_MAGIC
        cpos = pos + 16
        for _ in range(chunks):
            csize, kind = struct.unpack_from("<IH", data, cpos)
            p = cpos + 6
            if kind == COLOR_64:
                index = 0
                for _ in range(struct.unpack_from("<H", data, p)[0]):
                    skip, n = data[p + 2], data[p + 3] or 256
                    index += skip
                    p += 2
                    for k in range(n):
                        pal[index] = tuple(data[p + 2 + 3 * k:p + 5 + 3 * k])
                        index += 1
                    p += 3 * n
            elif kind == BRUN:
                for y in range(HEIGHT):
                    x = y * WIDTH
                    p += 1
                    while x < (y + 1) * WIDTH:
                        n = struct.unpack_from("<b", data, p)[0]
                        if n > 0:
                            pixels[x:x + n] = bytes([data[p + 1]]) * n
                            x, p = x + n, p + 2
                        else:
                            pixels[x:x - n] = data[p + 1:p + 1 - n]
                            x, p = x - n, p + 1 - n
            elif kind == LC:
                first, lines = struct.unpack_from("<HH", data, p)
                p += 4
                for y in range(first, first + lines):
                    x = y * WIDTH
                    packets = data[p]
                    p += 1
                    for _ in range(packets):
                        x += data[p]
                        n = struct.unpack_from("<b", data, p + 1)[0]
                        if n > 0:
                            pixels[x:x + n] = data[p + 2:p + 2 + n]
                            x, p = x + n, p + 2 + n
                        else:
                            pixels[x:x - n] = bytes([data[p + 2]]) * -n
                            x, p = x - n, p + 3
            cpos += csize
        pos += size
        out.append((bytes(pixels), list(pal)))
    return out
