// Sound fixtures for the tests: a scratch folder to run in (ScratchDir), WAVE files of
// every shape the loader must judge, "SOUND.CFG" records, and tones.
#ifndef SOUND_FILES_H
#define SOUND_FILES_H

#include <stdint.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

inline void write_file(const std::string &name, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(name, std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

inline void put16(std::vector<uint8_t> &out, uint32_t value)
{
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
}

inline void put32(std::vector<uint8_t> &out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

inline void put_id(std::vector<uint8_t> &out, const char *id)
{
    out.insert(out.end(), id, id + 4);
}

// The shape of a WAVE file to write; the defaults make a valid 8-bit mono
// PCM file at 8000 Hz.
struct WaveShape {
    const char *riff = "RIFF";
    const char *wave = "WAVE";
    uint32_t format_length = 16;
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 8;
    const char *extra_chunk = nullptr;  // e.g. "LIST", put before the data
    uint32_t data_length = 0;           // the data chunk's Length field
};

inline std::vector<uint8_t> wave_bytes(const WaveShape &shape, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out;
    put_id(out, shape.riff);
    put32(out, 36 + (uint32_t)data.size());
    put_id(out, shape.wave);
    put_id(out, "fmt ");
    put32(out, shape.format_length);
    put16(out, shape.format);
    put16(out, shape.channels);
    put32(out, shape.rate);
    put32(out, shape.rate * shape.channels * shape.bits / 8);
    put16(out, shape.channels * shape.bits / 8);
    put16(out, shape.bits);
    for (uint32_t i = 16; i < shape.format_length; i++)
        out.push_back(0);
    if (shape.extra_chunk) {
        put_id(out, shape.extra_chunk);
        put32(out, 4);
        put32(out, 0);
    }
    put_id(out, "data");
    put32(out, shape.data_length);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A complete valid file holding these unsigned 8-bit samples.
inline std::vector<uint8_t> wave_bytes(uint32_t rate, const std::vector<uint8_t> &data)
{
    WaveShape shape;
    shape.rate = rate;
    shape.data_length = (uint32_t)data.size();
    return wave_bytes(shape, data);
}

// Unsigned 8-bit sine of the given frequency and peak (0 to 127).
inline std::vector<uint8_t> sine_tone(double hz, uint32_t rate, uint32_t count, int peak = 127)
{
    std::vector<uint8_t> out(count);
    for (uint32_t i = 0; i < count; i++)
        out[i] = (uint8_t)(128 + std::lround(peak * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

inline std::vector<uint8_t> card_bytes(uint8_t card_id)
{
    return {card_id, 0, 0x20, 0x02, 7, 1, 0x44, 0xAC};
}

#endif
