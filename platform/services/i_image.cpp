// Screenshot files. PCX keeps the palette indices (version 5, 8 bits, RLE,
// 256-colour palette at the end). PNG is for people: 8-bit RGB, compressed
// with stored deflate blocks only, which every PNG reader accepts and which
// needs no compression library for a few screenshots.
#include <string.h>

#include <vector>

#include "i_config.h"
#include "i_image.h"

typedef std::vector<unsigned char> Bytes;

static void put16le(Bytes &b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}

static void put32be(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((v >> s) & 0xFF);
}

// A picture appears whole or not at all, so whoever watches for it (a
// person's viewer, another program) never reads half of one.
static int write_file(const char *path, const Bytes &b)
{
    return I_ReplaceFileData(path, b.data(), b.size()) == 0;
}

static void pcx_encode_line(Bytes &out, const unsigned char *row, int width)
{
    int x = 0;
    while (x < width) {
        unsigned char v = row[x];
        int run = 1;
        while (x + run < width && run < 63 && row[x + run] == v)
            run++;
        if (run > 1 || v >= 0xC0)
            out.push_back(0xC0 | run);
        out.push_back(v);
        x += run;
    }
}

int image_write_pcx(const char *path, int width, int height, const unsigned char *indices,
                    const unsigned char *dac6)
{
    Bytes b;
    b.push_back(10); // manufacturer
    b.push_back(5);  // version
    b.push_back(1);  // RLE
    b.push_back(8);  // bits per pixel
    put16le(b, 0);
    put16le(b, 0);
    put16le(b, width - 1);
    put16le(b, height - 1);
    put16le(b, 72);
    put16le(b, 72);
    b.resize(b.size() + 48, 0); // 16-colour palette, unused
    b.push_back(0);             // reserved
    b.push_back(1);             // planes
    int bytes_per_line = (width + 1) & ~1;
    put16le(b, bytes_per_line);
    put16le(b, 1); // palette is colour
    b.resize(128, 0);
    std::vector<unsigned char> row(bytes_per_line, 0);
    for (int y = 0; y < height; y++) {
        memcpy(row.data(), indices + (size_t)y * width, width);
        pcx_encode_line(b, row.data(), bytes_per_line);
    }
    b.push_back(12);
    for (int i = 0; i < 768; i++) {
        unsigned v = dac6[i] & 63;
        b.push_back((v << 2) | (v >> 4));
    }
    return write_file(path, b);
}

static uint32_t crc32_of(const unsigned char *p, size_t n, uint32_t crc = 0)
{
    static uint32_t table[256];
    if (!table[1]) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    crc = ~crc;
    for (size_t i = 0; i < n; i++)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

static void png_chunk(Bytes &out, const char *type, const Bytes &data)
{
    put32be(out, (uint32_t)data.size());
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32be(out, crc32_of(out.data() + start, out.size() - start));
}

// A zlib stream of stored deflate blocks.
static Bytes zlib_stored(const Bytes &raw)
{
    Bytes z = {0x78, 0x01};
    size_t at = 0;
    do {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        z.push_back(at + n == raw.size() ? 1 : 0);
        put16le(z, (unsigned)n);
        put16le(z, (unsigned)~n & 0xFFFF);
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, (b << 16) | a);
    return z;
}

int image_write_png(const char *path, int width, int height, const uint32_t *argb)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32be(ihdr, width);
    put32be(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, no interlace
    png_chunk(out, "IHDR", ihdr);
    Bytes raw;
    raw.reserve((size_t)height * (1 + 3 * width));
    for (int y = 0; y < height; y++) {
        raw.push_back(0); // no filter
        for (int x = 0; x < width; x++) {
            uint32_t p = argb[(size_t)y * width + x];
            raw.push_back((p >> 16) & 0xFF);
            raw.push_back((p >> 8) & 0xFF);
            raw.push_back(p & 0xFF);
        }
    }
    png_chunk(out, "IDAT", zlib_stored(raw));
    png_chunk(out, "IEND", Bytes());
    return write_file(path, out);
}
