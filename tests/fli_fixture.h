// Builds small FLI and FLC files for the tests, byte by byte, so that each
// test states exactly what the player is given.
#ifndef FLI_FIXTURE_H
#define FLI_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

inline void put_u8(Bytes &b, unsigned v)
{
    b.push_back((unsigned char)v);
}

inline void put_u16(Bytes &b, unsigned v)
{
    put_u8(b, v & 0xFF);
    put_u8(b, (v >> 8) & 0xFF);
}

inline void put_u32(Bytes &b, unsigned long v)
{
    put_u16(b, v & 0xFFFF);
    put_u16(b, (v >> 16) & 0xFFFF);
}

// A copy of the bytes with a little-endian field of 16 or 32 bits at `at`
// set to v, for damaging a header or a frame.
inline Bytes with_u16_at(Bytes b, size_t at, unsigned v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
    return b;
}

inline Bytes with_u32_at(Bytes b, size_t at, unsigned long v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (v >> (8 * i)) & 0xFF;
    return b;
}

inline void append(Bytes &b, const Bytes &more)
{
    b.insert(b.end(), more.begin(), more.end());
}

enum {
    CHUNK_COLOR_256 = 4,
    CHUNK_SS2 = 7,
    CHUNK_COLOR_64 = 11,
    CHUNK_LC = 12,
    CHUNK_BLACK = 13,
    CHUNK_BRUN = 15,
    CHUNK_COPY = 16,
    CHUNK_PSTAMP = 18
};

// A chunk: size (header included, data padded to an even length), type,
// data.
inline Bytes chunk(unsigned type, const Bytes &data)
{
    Bytes b;
    size_t padded = data.size() + (data.size() & 1);
    put_u32(b, 6 + padded);
    put_u16(b, type);
    append(b, data);
    b.resize(6 + padded, 0);
    return b;
}

// A frame: 16-byte header with the chunk count, then the chunks.
inline Bytes frame(const std::vector<Bytes> &chunks)
{
    Bytes body;
    for (const Bytes &c : chunks)
        append(body, c);
    Bytes b;
    put_u32(b, 16 + body.size());
    put_u16(b, 0xF1FA);
    put_u16(b, chunks.size());
    b.resize(16, 0);
    append(b, body);
    return b;
}

struct FliHeader {
    unsigned magic = 0xAF11;
    unsigned frames = 0; // 0: the number of frames given
    unsigned width = 320;
    unsigned height = 200;
    unsigned depth = 8;
    unsigned long speed = 5; // 1/70 s for FLI, ms for FLC
};

// A whole file: 128-byte header, then the frames as given (with no ring
// frame unless the caller adds one).
inline Bytes fli_file(const std::vector<Bytes> &frames, const FliHeader &h = FliHeader())
{
    Bytes b;
    put_u32(b, 0);
    put_u16(b, h.magic);
    put_u16(b, h.frames ? h.frames : frames.size());
    put_u16(b, h.width);
    put_u16(b, h.height);
    put_u16(b, h.depth);
    put_u16(b, h.magic == 0xAF12 ? 3 : 0);
    if (h.magic == 0xAF12)
        put_u32(b, h.speed);
    else
        put_u16(b, h.speed);
    b.resize(128, 0);
    for (const Bytes &f : frames)
        append(b, f);
    unsigned long size = b.size();
    for (int i = 0; i < 4; i++)
        b[i] = (size >> (8 * i)) & 0xFF;
    return b;
}

inline Bytes flc_header_for(const std::vector<Bytes> &frames, unsigned long ms)
{
    FliHeader h;
    h.magic = 0xAF12;
    h.speed = ms;
    return fli_file(frames, h);
}

// A COLOR_64 / COLOR_256 chunk with one packet: skip entries, then the given
// RGB triples.
inline Bytes color_chunk(unsigned type, unsigned skip, const Bytes &rgb)
{
    Bytes d;
    put_u16(d, 1);
    put_u8(d, skip);
    put_u8(d, (rgb.size() / 3) & 0xFF);
    append(d, rgb);
    return chunk(type, d);
}

// A BRUN chunk that fills the whole screen with one colour (runs of 127 and
// a rest, packet count left 0 as newer writers do).
inline Bytes brun_solid(unsigned value)
{
    Bytes d;
    for (int y = 0; y < 200; y++) {
        put_u8(d, 0);
        for (int left = 320; left > 0;) {
            int n = left > 127 ? 127 : left;
            put_u8(d, n);
            put_u8(d, value);
            left -= n;
        }
    }
    return chunk(CHUNK_BRUN, d);
}

inline Bytes copy_chunk(const Bytes &pixels)
{
    return chunk(CHUNK_COPY, pixels);
}

// A folder of this test process's own for the files it writes (test cases
// run as parallel processes), removed when the process ends.
inline std::string scratch_path(const std::string &name)
{
    static std::string dir;
    if (dir.empty()) {
        std::string pattern = testing::TempDir() + "kivo-fli-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data()))
            return testing::TempDir() + name;
        dir = buf.data();
        std::atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir + "/" + name;
}

inline void write_bytes(const std::string &path, const Bytes &b)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (!b.empty())
        std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Writes bytes to a file in the scratch folder and returns its path.
inline std::string write_fixture(const std::string &name, const Bytes &b)
{
    std::string path = scratch_path(name);
    write_bytes(path, b);
    return path;
}

inline Bytes read_file(const std::string &path)
{
    Bytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return b;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        b.push_back((unsigned char)c);
    std::fclose(f);
    return b;
}

#endif
