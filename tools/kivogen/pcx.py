"""Writer for 8-bit, single-plane, version 5 RLE PCX pictures with a 256-colour palette."""

import struct


def _encode_line(line):
    """RLE-encode one scan line: runs of up to 63, bytes >= 0xC0 always as a run."""
    out = bytearray()
    i, n = 0, len(line)
    while i < n:
        value = line[i]
        run = 1
        while i + run < n and run < 63 and line[i + run] == value:
            run += 1
        if run > 1 or value >= 0xC0:
            out += bytes((0xC0 | run, value))
        else:
            out.append(value)
        i += run
    return out


def encode_pcx(width, height, pixels, palette):
    """Return the bytes of a PCX picture.

    pixels: width*height palette indices, row by row.
    palette: 256 (r, g, b) tuples with 8-bit components.
    """
    bytes_per_line = width + (width & 1)  # scan lines are padded to an even length
    header = struct.pack(
        "<BBBBHHHHHH48sBBHHHH54s",
        10, 5, 1, 8,                 # maker, version 5, RLE, 8 bits per pixel
        0, 0, width - 1, height - 1,
        72, 72,                      # dots per inch, informational only
        bytes(48),                   # 16-colour palette, unused at 8 bits
        0, 1, bytes_per_line,        # reserved, one plane
        1, width, height,            # palette is colour, screen size hint
        bytes(54),
    )
    body = bytearray(header)
    for y in range(height):
        line = bytes(pixels[y * width:(y + 1) * width]) + bytes(bytes_per_line - width)
        body += _encode_line(line)
    body.append(0x0C)
    for r, g, b in palette:
        body += bytes((r, g, b))
    return bytes(body)


def decode_pcx(data):
    """Decode a picture written by encode_pcx (used to check the output)."""
    xmin, ymin, xmax, ymax = struct.unpack_from("<HHHH", data, 4)
    bytes_per_line = struct.unpack_from("<H", data, 66)[0]
    width, height = xmax - xmin + 1, ymax - ymin + 1
    pixels = bytearray()
    pos = 128
    for _ in range(height):
        line = bytearray()
        while len(line) < bytes_per_line:
            b = data[pos]
            pos += 1
            if b >= 0xC0:
                line += bytes((data[pos],)) * (b & 0x3F)
                pos += 1
            else:
                line.append(b)
        pixels += line[:width]
    assert data[-769] == 0x0C
    pal = [tuple(data[-768 + 3 * i:-768 + 3 * i + 3]) for i in range(256)]
    return width, height, bytes(pixels), pal
