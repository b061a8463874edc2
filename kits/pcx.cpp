// PCX picture reader.
//
// File layout: a 128-byte header, the RLE data of all rows one after the
// other, and, for 256-colour pictures, the byte 0x0C followed by 768 palette
// bytes (r, g, b per colour) at the very end. In the RLE data a byte with its
// two top bits set gives a repeat count (its low six bits) for the byte that
// follows it; any other byte stands for itself.
#include "pcx.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "i_file.h"

enum {
    HEADER_SIZE = 128,
    PALETTE_MARKER = 0x0C,
    PALETTE_BYTES = 768,
    TRAILER_SIZE = 1 + PALETTE_BYTES
};

static int read_u16(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}

// The largest file a picture this reader is asked for can need: a 640x480
// picture whose every pixel takes a run of its own fills about 600 KB, a
// 1280x1024 one 2.6 MB. Anything larger is a damaged or foreign file and is
// not read into memory.
static const long MAX_FILE_SIZE = 4L << 20;

// Reads a whole regular file into memory. Returns 1 with the bytes (to free),
// 0 when it cannot be opened or read, PCX_ERR_FILE_SIZE when it is too large
// to be a picture.
static int read_file(const char *name, unsigned char **bytes, long *size)
{
    FILE *f = I_OpenDataFile(name);
    if (!f)
        return 0;
    struct stat st;
    int result = 0;
    *bytes = NULL;
    if (fstat(fileno(f), &st) != 0) {
        result = 0;
    } else if (st.st_size > MAX_FILE_SIZE) {
        result = PCX_ERR_FILE_SIZE;
    } else {
        *size = (long)st.st_size;
        *bytes = (unsigned char *)malloc(*size > 0 ? (size_t)*size : 1);
        if (*bytes && fread(*bytes, 1, (size_t)*size, f) == (size_t)*size) {
            result = 1;
        } else {
            free(*bytes);
            *bytes = NULL;
        }
    }
    fclose(f);
    return result;
}

// Checks the header and fills in the picture's geometry. Returns 1 or a
// negative PCX_ERR_* code.
static int parse_header(PcxFile *pcx)
{
    const unsigned char *h = pcx->bytes;
    if (pcx->size < HEADER_SIZE || h[0] != 0x0A)
        return PCX_ERR_NOT_PCX;
    if (h[1] != 5)
        return PCX_ERR_VERSION;
    if (h[2] != 1)
        return PCX_ERR_ENCODING;
    int bits = h[3], planes = h[65];
    if (planes != 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
        return PCX_ERR_FORMAT;
    int xmin = read_u16(h + 4), ymin = read_u16(h + 6);
    int xmax = read_u16(h + 8), ymax = read_u16(h + 10);
    int bytes_per_line = read_u16(h + 66);
    if (xmax < xmin || ymax < ymin)
        return PCX_ERR_SIZE;
    int width = xmax - xmin + 1;
    long row_bits = (long)width * bits;
    if ((long)bytes_per_line * 8 < row_bits)
        return PCX_ERR_SIZE;
    pcx->width = width;
    pcx->height = ymax - ymin + 1;
    pcx->bits = bits;
    pcx->bytes_per_line = bytes_per_line;
    pcx->has_palette = pcx->size >= HEADER_SIZE + TRAILER_SIZE &&
                       pcx->bytes[pcx->size - TRAILER_SIZE] == PALETTE_MARKER;
    pcx->data_end = pcx->has_palette ? pcx->size - TRAILER_SIZE : pcx->size;
    return 1;
}

int PCX_Open(const char *name, PcxFile *pcx)
{
    memset(pcx, 0, sizeof *pcx);
    if (!name)
        return 0;
    int result = read_file(name, &pcx->bytes, &pcx->size);
    if (result != 1)
        return result;
    result = parse_header(pcx);
    if (result != 1)
        PCX_Close(pcx);
    return result;
}

void PCX_Close(PcxFile *pcx)
{
    free(pcx->bytes);
    memset(pcx, 0, sizeof *pcx);
}

void PCX_ReadPalette(const PcxFile *pcx, RGB *palette)
{
    const unsigned char *p = pcx->bytes + pcx->size - PALETTE_BYTES;
    for (int i = 0; i < 256; i++, p += 3) {
        palette[i].r = p[0];
        palette[i].g = p[1];
        palette[i].b = p[2];
    }
}

// Spreads the first count pixels of a packed row of 1, 2 or 4 bits per
// pixel (most significant bits first) into one byte per pixel.
static void unpack_row(const unsigned char *packed, int bits, int count, unsigned char *pixels)
{
    int mask = (1 << bits) - 1;
    for (int i = 0; i < count; i++) {
        long bit = (long)i * bits;
        int shift = 8 - bits - (int)(bit % 8);
        pixels[i] = (unsigned char)((packed[bit / 8] >> shift) & mask);
    }
}

// Hands one row, complete or (at the end of truncated data) partial, to the
// caller. filled is the number of its stored bytes that were decoded.
static int deliver_row(const PcxFile *pcx, int y, const unsigned char *line, int filled,
                       unsigned char *pixels, PcxRowFunc row, void *context)
{
    long count = (long)filled * 8 / pcx->bits;
    if (count > pcx->width)
        count = pcx->width;
    if (pcx->bits == 8)
        return row(y, line, (int)count, context);
    unpack_row(line, pcx->bits, (int)count, pixels);
    return row(y, pixels, (int)count, context);
}

int PCX_DecodeRows(const PcxFile *pcx, PcxRowFunc row, void *context)
{
    // The header check makes bytes_per_line at least 1 and large enough for
    // the row's pixels.
    unsigned char *line = (unsigned char *)malloc((size_t)pcx->bytes_per_line);
    unsigned char *pixels = (unsigned char *)malloc((size_t)pcx->width);
    if (!line || !pixels) {
        free(line);
        free(pixels);
        return -1;
    }
    const unsigned char *in = pcx->bytes + HEADER_SIZE;
    const unsigned char *end = pcx->bytes + pcx->data_end;
    int y = 0, filled = 0, go_on = 1;
    while (go_on && y < pcx->height && in < end) {
        int value = *in++, run = 1;
        if ((value & 0xC0) == 0xC0) {
            if (in == end)
                break;  // a count without its byte: the data ends here
            run = value & 0x3F;
            value = *in++;
        }
        // A run may go on into the next rows; it ends with the picture.
        while (run > 0 && y < pcx->height) {
            int n = pcx->bytes_per_line - filled;
            if (n > run)
                n = run;
            memset(line + filled, value, (size_t)n);
            filled += n;
            run -= n;
            if (filled == pcx->bytes_per_line) {
                go_on = deliver_row(pcx, y, line, filled, pixels, row, context);
                y++;
                filled = 0;
                if (!go_on)
                    break;
            }
        }
    }
    if (go_on && y < pcx->height && filled > 0)
        deliver_row(pcx, y, line, filled, pixels, row, context);
    free(line);
    free(pixels);
    return y;
}
