// SCREEN: loading the play screen with its palette, the speaker tones, and
// cutting the 14 segment pieces, on the headless PC.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "gkit.h"
#include "i_video.h"
#include "play_screen_fixture.h"
#include "screen.h"
#include "test_pc.h"

namespace {

// One tone_on event with its frequency and the retrace of the tone_off that follows it; off stays
// 0 when no tone_off comes after it in the trace.
struct Tone {
    int hz;
    uint64_t on, off;  // retrace numbers
};

// The speaker tones in the trace since the mark.
std::vector<Tone> tones_since(long mark)
{
    std::vector<Tone> tones;
    for (const std::string &line : test_pc_trace_since(mark)) {
        // The retrace is the number after the line's first colon; for a line starting
        // {"retrace":15, strtoull reads 15 and stops at the comma.
        unsigned long long retrace = strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        if (line.find("\"event\":\"tone_on\"") != std::string::npos) {
            size_t at = line.find("\"hz\":");
            // at + 5 skips the five characters of "hz": to the digits.
            tones.push_back({atoi(line.c_str() + at + 5), retrace, 0});
        } else if (line.find("\"event\":\"tone_off\"") != std::string::npos && !tones.empty()) {
            // A tone_off closes the latest tone; one before any tone_on is ignored.
            tones.back().off = retrace;
        }
    }
    return tones;
}

std::vector<unsigned char> screen_copy(void)
{
    // A copy of the 640 by 480 frame, so later comparisons see the screen as it was at this
    // moment.
    return std::vector<unsigned char>(I_Screen(), I_Screen() + 640 * 480);
}

std::vector<unsigned char> dac_copy(void)
{
    std::vector<unsigned char> dac(768);
    // All 256 entries at 3 bytes each fill the 768 bytes.
    I_GetDac(0, 256, dac.data());
    return dac;
}

// Writes a 16 by 2 PCX picture of 4 bits per pixel (16 colours) with a
// 256-colour palette at its end.
void write_sixteen_colour_picture(const char *name)
{
    // PCX header: manufacturer 0x0A, version 5, run-length encoding, 4 bits per pixel.
    unsigned char header[128] = {0x0A, 5, 1, 4};
    header[8] = 15;   // xmax
    header[10] = 1;   // ymax
    header[65] = 1;   // planes
    header[66] = 8;   // bytes per line
    std::vector<unsigned char> bytes(header, header + 128);
    for (int row = 0; row < 2; row++)
        for (int i = 0; i < 8; i++) {
            // Each byte holds two pixels, high nibble first, so row pixel x is x; i = 7 gives (14
            // << 4) | 15 = 0xEF.
            unsigned char two_pixels = (unsigned char)(((2 * i) << 4) | (2 * i + 1));
            // In PCX run-length encoding a byte with both top bits set is a run count, so 0xCD and
            // 0xEF (i = 6 and 7) need a 0xC1 prefix to stand as data.
            if (two_pixels >= 0xC0) bytes.push_back(0xC1);  // a run of one
            bytes.push_back(two_pixels);
        }
    // 0x0C marks the 256-colour palette that follows the pixels.
    bytes.push_back(0x0C);
    // Each component is a multiple of 4, so the 6-bit values the test expects come out whole: byte
    // 4 gives entry 1's green 4 / 4 = 1, and byte 765 & 0xFC = 252 gives entry 255's red 63.
    for (int i = 0; i < 768; i++) bytes.push_back((unsigned char)(i & 0xFC));
    FILE *f = fopen(name, "wb");
    ASSERT_NE(nullptr, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_pc_reset();
    }

    // Built before SetUp runs, so data.003 written by a test lands in a folder of its own that is
    // removed afterwards.
    ScratchDir dir_;
};

TEST_F(ScreenTest, LoadScreenShowsThePictureWithItsPaletteInHardwareForm)
{
    ASSERT_EQ(0, write_play_screen_fixture());
    std::vector<unsigned char> picture = screen_copy();
    // The reset clears the fixture's picture, so what load_screen shows must come from the file.
    test_pc_reset();
    long mark = test_pc_trace_size();
    load_screen();
    EXPECT_EQ(640, pcx_xsize);
    EXPECT_EQ(480, pcx_ysize);
    EXPECT_EQ(256, pcx_cols);
    std::vector<unsigned char> dac = dac_copy();
    for (int i = 0; i < 256; i++) {
        RGB expected = fixture_colour6(i);
        EXPECT_EQ(expected.r, pcx_pal[i].r) << "entry " << i;
        EXPECT_EQ(expected.g, pcx_pal[i].g) << "entry " << i;
        EXPECT_EQ(expected.b, pcx_pal[i].b) << "entry " << i;
        EXPECT_EQ(expected.r, dac[3 * i]) << "entry " << i;
        EXPECT_EQ(expected.b, dac[3 * i + 2]) << "entry " << i;
    }
    EXPECT_TRUE(screen_copy() == picture);
    // The inaudible quarter second, and nothing else.
    std::vector<Tone> tones = tones_since(mark);
    ASSERT_EQ(1u, tones.size());
    EXPECT_EQ(50000, tones[0].hz);
    // 250 ms at 60 retraces a second is 15 retraces.
    EXPECT_EQ(15u, tones[0].off - tones[0].on);  // 250 ms at 60 retraces a second
}

TEST_F(ScreenTest, AMissingOrBrokenPictureLeavesScreenAndPaletteAsTheyWere)
{
    // nullptr writes no file, so the first pass finds data.003 missing; the empty string then
    // truncates the earlier text.
    for (const char *content : {(const char *)nullptr, "not a picture", ""}) {
        if (content) {
            FILE *f = fopen("data.003", "wb");
            ASSERT_NE(nullptr, f);
            fputs(content, f);
            fclose(f);
        }
        // A known fill and palette (colour 33, entries i % 64) make any change by load_screen
        // visible.
        drwfillbox(SET, 33, 0, 0, 639, 479);
        unsigned char dac[768];
        for (int i = 0; i < 768; i++) dac[i] = (unsigned char)(i % 64);
        I_SetDac(0, 256, dac);
        std::vector<unsigned char> screen = screen_copy();
        long mark = test_pc_trace_size();
        load_screen();
        EXPECT_TRUE(screen_copy() == screen);
        EXPECT_TRUE(dac_copy() == std::vector<unsigned char>(dac, dac + 768));
        EXPECT_TRUE(tones_since(mark).empty());
    }
}

TEST_F(ScreenTest, APictureWithFewerColoursSoundsTheLongToneAndIsStillDrawn)
{
    write_sixteen_colour_picture("data.003");
    long mark = test_pc_trace_size();
    load_screen();
    EXPECT_EQ(16, pcx_cols);
    std::vector<Tone> tones = tones_since(mark);
    ASSERT_EQ(2u, tones.size());
    EXPECT_EQ(50000, tones[0].hz);
    EXPECT_EQ(1000, tones[1].hz);
    EXPECT_EQ(60u, tones[1].off - tones[1].on);  // one second
    for (int x = 0; x < 16; x++) EXPECT_EQ(x, getpoint(x, 1));
    // Every entry is brought to 6 bits, the last one included.
    EXPECT_EQ(0, pcx_pal[1].r);
    EXPECT_EQ(1, pcx_pal[1].g);
    EXPECT_EQ(63, pcx_pal[255].r);
    EXPECT_EQ(63, pcx_pal[255].b);
}

TEST_F(ScreenTest, CutShapesCopiesTheFourteenPiecesFromTheSheet)
{
    draw_play_screen_fixture();
    long mark = test_pc_trace_size();
    EXPECT_EQ(1, cut_shapes());
    for (int i = 0; i < 7; i++) {
        const RasterBlock *h = horizontal_piece[i];
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(24, h->width);
        EXPECT_EQ(5, h->height);
        // The data is read with a row stride of 25 and 6 rows, one more than width and height;
        // column 0 holds 7 and the rest the piece's fixture colour.
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 25; x++)
                ASSERT_EQ(x == 0 ? 7 : fixture_horizontal_colour(i), h->data[y * 25 + x])
                    << "horizontal " << i << " at " << x << "," << y;
        const RasterBlock *v = vertical_piece[i];
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(5, v->width);
        EXPECT_EQ(22, v->height);
        // Here the stride is 6 and there are 23 rows; row 0 holds 7.
        for (int y = 0; y < 23; y++)
            for (int x = 0; x < 6; x++)
                ASSERT_EQ(y == 0 ? 7 : fixture_vertical_colour(i), v->data[y * 6 + x])
                    << "vertical " << i << " at " << x << "," << y;
    }
    EXPECT_TRUE(tones_since(mark).empty());
    free_test_pieces();
}

}  // namespace
