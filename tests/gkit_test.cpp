// The graphics kit: drawing modes and clipping, lines and boxes, raster
// blocks and sprites, PCX pictures (made here, and real ones kept under
// fixtures/samples), and the palette operations with their retrace waits.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gkit.h"
#include "i_system.h"
#include "i_timer.h"
#include "i_video.h"
#include "named_pipe.h"
#include "scratch_dir.h"
#include "test_pc.h"

namespace {

// Byte buffers used for whole-screen copies, DAC dumps and the bytes of PCX files written for the
// tests.
typedef std::vector<unsigned char> Bytes;

// The pixel count of the current mode; SetUp asserts 640 by 480, so this is 307200 for every test
// here.
int screen_size()
{
    return I_ScreenWidth() * I_ScreenHeight();
}

// Copies the whole frame buffer, so tests can compare entire screens byte for byte and catch a
// stray pixel anywhere, not just at the spots they draw.
Bytes snapshot()
{
    return Bytes(I_Screen(), I_Screen() + screen_size());
}

void fill_screen(unsigned char value)
{
    memset(I_Screen(), value, (size_t)screen_size());
}

// Uses a fixed row stride of 640, which matches the mode SetUp asserts; there is no bounds check,
// so callers test on_screen first.
unsigned char &pixel(Bytes &screen, int x, int y)
{
    return screen[(size_t)y * 640 + x];
}

// Takes long long so callers can add offsets to coordinates such as -100000 and still test the sum
// against the 640 by 480 bounds.
bool on_screen(long long x, long long y)
{
    return x >= 0 && x < 640 && y >= 0 && y < 480;
}

// Counts matching pixels over the whole screen; comparing with 640 * 480 minus the drawn pixels
// proves nothing was written elsewhere.
int count_value(unsigned char value)
{
    int n = 0;
    for (unsigned char p : snapshot())
        n += p == value;
    return n;
}

// Reads all 256 DAC entries as 768 bytes of 6-bit values, with entry i's red, green and blue at
// 3*i, 3*i+1 and 3*i+2.
Bytes dac()
{
    Bytes rgb6(768);
    I_GetDac(0, 256, rgb6.data());
    return rgb6;
}

// Every test starts from a platform reset into 640 by 480 with cleared memory and a black DAC, so
// unchanged pixels read 0 and unchanged DAC entries read 0,0,0.
class GkitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_pc_reset(I_MODE_SVGA640);  // memory cleared, DAC black
        // An ASSERT in SetUp stops the test if the mode is wrong, because the helpers above
        // hard-code the 640 stride.
        ASSERT_EQ(I_ScreenWidth(), 640);
        ASSERT_EQ(I_ScreenHeight(), 480);
    }
};

// ---- Modes and hardware ----

TEST_F(GkitTest, HardwareQueriesReportThePlatform)
{
    // The kit's queries must agree with the platform layer; whichvga reports VESA when an SVGA is
    // present and UNKNOWN otherwise.
    EXPECT_EQ(whichcpu(), I_CpuType());
    EXPECT_EQ(whichvga(), I_SvgaPresent() ? VESA : UNKNOWN);
    EXPECT_EQ(whichmem(), I_VideoMemoryKB());
}

TEST_F(GkitTest, VideoModesAndBlanking)
{
    // videomodeget reports the mode SetUp chose; after switching to text, res640 must bring the
    // platform back to 640 by 480.
    EXPECT_EQ(videomodeget(), I_MODE_SVGA640);
    videomodeset(I_MODE_TEXT);
    EXPECT_EQ(videomodeget(), I_MODE_TEXT);
    res640();
    EXPECT_EQ(I_GetVideoMode(), I_MODE_SVGA640);

    // Blanking only changes the display state that video_display_on reports; the point below shows
    // drawing and reading still work while it is off.
    videooff();
    EXPECT_EQ(video_display_on(), 0);
    drwpoint(SET, 9, 3, 4);  // memory stays usable while blanked
    EXPECT_EQ(getpoint(3, 4), 9);
    videoon();
    EXPECT_EQ(video_display_on(), 1);
}

TEST_F(GkitTest, DrawingModesCombineWithThePixel)
{
    // The screen byte 0x5A combined with colour 0x0F gives 0x0F for SET, 0x5A ^ 0x0F = 0x55 for
    // XOR, 0x5F for OR and 0x0A for AND; NO_ACTION and any other mode number leave 0x5A.
    const struct { int mode; int expected; } cases[] = {
        {NO_ACTION, 0x5A}, {SET, 0x0F}, {XOR, 0x55}, {OR, 0x5F}, {AND, 0x0A},
        {5, 0x5A}, {-1, 0x5A},  // unknown modes draw nothing
    };
    for (const auto &c : cases) {
        // Refilled for each case so the pixels changed by the previous mode do not carry over.
        fill_screen(0x5A);
        drwpoint(c.mode, 0x0F, 10, 10);
        EXPECT_EQ(getpoint(10, 10), c.expected) << "mode " << c.mode;
        drwfillbox(c.mode, 0x0F, 20, 20, 21, 21);
        EXPECT_EQ(getpoint(21, 21), c.expected) << "mode " << c.mode;
        // One point plus the 2 by 2 box is five pixels, so a mode that changes anything leaves 640
        // * 480 - 5 pixels at 0x5A; modes that draw nothing leave all of them.
        EXPECT_EQ(count_value(0x5A), c.expected == 0x5A ? 640 * 480 : 640 * 480 - 5);
    }
}

TEST_F(GkitTest, PointsOutsideTheScreenAreIgnoredAndReadAsZero)
{
    // The screen is filled with 9 so that a write to an outside coordinate that landed anywhere in
    // memory would show up in the count below.
    fill_screen(9);
    const int outside[][2] = {{-1, 0}, {640, 0}, {0, -1}, {0, 480}, {-1, -1},
                              {640, 480}, {100000, 5}, {5, -100000}};
    for (const auto &p : outside) {
        drwpoint(SET, 3, p[0], p[1]);
        // Any coordinate off the screen, including far ones, reads as 0 rather than as a
        // neighbouring byte.
        EXPECT_EQ(getpoint(p[0], p[1]), 0) << p[0] << "," << p[1];
    }
    EXPECT_EQ(count_value(9), 640 * 480);
    // The four corners are the extreme valid pixels, so the bounds are inclusive at 0 and
    // exclusive at 640 and 480.
    const int corners[][2] = {{0, 0}, {639, 0}, {0, 479}, {639, 479}};
    for (const auto &p : corners) {
        drwpoint(SET, 3, p[0], p[1]);
        EXPECT_EQ(getpoint(p[0], p[1]), 3);
    }
}

// ---- Lines ----

// Draws the line in XOR on a clear screen and checks it: in each column (or
// row, for a steep line) whose nearest pixel is on the screen there is
// exactly one pixel, at most half a pixel from the true line; a pixel
// plotted twice would have been erased.
void check_line(int x1, int y1, int x2, int y2)
{
    // Tags every failure inside this helper with the line's endpoints, since it is called many
    // times per test.
    SCOPED_TRACE(::testing::Message() << "line " << x1 << "," << y1 << " - " << x2 << "," << y2);
    fill_screen(0);
    drwline(XOR, 1, x1, y1, x2, y2);
    // Steep lines are checked row by row, others column by column; the differences are computed in
    // long rather than int.
    bool steep = std::abs((long)y2 - y1) > std::abs((long)x2 - x1);
    // Work in (major, minor) coordinates.
    long a1 = steep ? y1 : x1, b1 = steep ? x1 : y1, a2 = steep ? y2 : x2, b2 = steep ? x2 : y2;
    // limit bounds the major axis (640 columns or 480 rows) and other bounds the minor axis.
    long limit = steep ? 480 : 640, other = steep ? 640 : 480;
    int expected = 0;
    // Walks only the major coordinates that lie both on the screen and within the segment; for
    // -300,10 to 939,470, a runs from 0 to 639.
    for (long a = std::max(0L, std::min(a1, a2)); a <= std::min(limit - 1, std::max(a1, a2)); a++) {
        // b is the exact minor coordinate on the true line; when a1 equals a2 the line is a single
        // point, since the major distance is never shorter than the minor one, and this also
        // avoids dividing by zero.
        double b = a1 == a2 ? b1 : b1 + (double)(a - a1) * (b2 - b1) / (a2 - a1);
        // A step whose nearest pixel falls off the screen expects no pixel, which is how the
        // clipped ends are judged.
        if (std::lround(b) < 0 || std::lround(b) >= other)
            continue;
        expected++;
        int found = 0;
        // Scans the pixels within half a pixel of b, clamped to the screen; for b = 20.5 both 20
        // and 21 qualify, but exactly one of them may be lit.
        for (long m = std::max(0L, (long)std::floor(b - 0.5)); m <= std::min(other - 1, (long)std::ceil(b + 0.5)); m++) {
            long x = steep ? m : a, y = steep ? a : m;
            if (I_Screen()[y * 640 + x] == 1 && std::fabs(m - b) <= 0.5)
                found++;
        }
        EXPECT_EQ(found, 1) << "at " << (steep ? "row " : "column ") << a;
    }
    // The total equals the number of checked steps, so no pixel was lit off the line; with XOR a
    // pixel plotted twice would be 0 and short the count.
    EXPECT_EQ(count_value(1), expected);
}

TEST_F(GkitTest, LinesHaveOnePixelPerStepWithBothEnds)
{
    // Covers a single point, horizontal, vertical and diagonal lines in both directions, shallow
    // and steep slopes, and the full-screen diagonals.
    const int lines[][4] = {
        {5, 5, 5, 5},       {10, 20, 30, 20},  {30, 20, 10, 20},   {50, 10, 50, 90},
        {50, 90, 50, 10},   {0, 0, 100, 100},  {100, 0, 0, 100},   {3, 7, 200, 61},
        {200, 61, 3, 7},    {17, 300, 40, 5},  {40, 5, 17, 300},   {639, 479, 0, 0},
        {0, 479, 639, 0},   {600, 2, 10, 9},
    };
    for (const auto &l : lines) {
        check_line(l[0], l[1], l[2], l[3]);
        // Both endpoints are plotted whichever end the line is drawn from.
        EXPECT_EQ(getpoint(l[0], l[1]), 1);
        EXPECT_EQ(getpoint(l[2], l[3]), 1);
    }
}

TEST_F(GkitTest, LinesAreClippedAtEveryEdge)
{
    // Endpoints far outside the screen, down to INT_MIN and INT_MAX, exercise the clipping
    // arithmetic on every edge.
    const int lines[][4] = {
        {-100000, 240, 100000, 240}, {320, -5000, 320, 5000},   {-1000, -1000, 1000, 1000},
        {-300, 10, 939, 470},        {700, -40, 100, 600},      {-10, -10, -100, 300},
        {650, 0, 700, 479},          {0, 500, 639, 481},        {-200, 479, 639, -20},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, 7, INT_MIN, 9}, {3, INT_MIN, 5, INT_MAX},
    };
    for (const auto &l : lines)
        check_line(l[0], l[1], l[2], l[3]);
    fill_screen(0);
    // With SET, the line from -1000,-1000 to 1000,1000 must hit exactly the 480 pixels (i, i) for
    // i from 0 to 479 and nothing past the bottom edge.
    drwline(SET, 4, -1000, -1000, 1000, 1000);
    for (int i = 0; i < 480; i++)
        ASSERT_EQ(getpoint(i, i), 4) << i;
    EXPECT_EQ(count_value(4), 480);
}

// ---- Boxes ----

TEST_F(GkitTest, BoxOutlineTouchesEachPixelOnceSoXorTwiceErases)
{
    // Expected counts are the clipped outline with each pixel counted once: 10,10 to 20,15 is 11
    // wide and 6 high, so 11 * 2 + 4 * 2 = 30; -5,-5 to 10,10 keeps only the bottom edge (11) and
    // the right edge above it (10); a box whose edges all lie off screen draws nothing even when
    // it encloses the screen.
    const struct { int x1, y1, x2, y2, pixels; } boxes[] = {
        {10, 10, 20, 15, 11 * 2 + 4 * 2}, {20, 15, 10, 10, 30},  // corners either way
        {7, 7, 7, 7, 1},                  {5, 9, 5, 30, 22},       // one pixel wide
        {5, 9, 40, 9, 36},                {5, 9, 6, 10, 4},        // one high; 2 by 2
        {5, 9, 6, 11, 6},                 {0, 0, 639, 479, 2 * 640 + 2 * 478},
        {-5, -5, 10, 10, 11 + 10},        {630, 470, 700, 500, 10 + 9},
        {-5, 100, 700, 200, 640 * 2},     {300, -3, 310, 600, 480 * 2},
        {-20, -20, -10, -10, 0},          {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0},
        {INT_MIN, 5, INT_MAX, 6, 640 * 2},
    };
    for (const auto &b : boxes) {
        SCOPED_TRACE(::testing::Message() << "box " << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2);
        fill_screen(0);
        // A pixel drawn twice in XOR would be back at 0, so the count of 0x21 equals the outline
        // only if each pixel is touched once.
        drwbox(XOR, 0x21, b.x1, b.y1, b.x2, b.y2);
        EXPECT_EQ(count_value(0x21), b.pixels);
        EXPECT_EQ(count_value(0), 640 * 480 - b.pixels);
        // The second XOR must restore the all-zero screen, proving the first pass drew nothing the
        // second missed.
        drwbox(XOR, 0x21, b.x1, b.y1, b.x2, b.y2);
        EXPECT_EQ(count_value(0), 640 * 480);
    }
}

TEST_F(GkitTest, BoxOutlineLiesOnTheRectangleEdges)
{
    // Corners are passed in reverse order; the outline must still cover x 10..30 and y 20..40 with
    // nothing inside.
    drwbox(SET, 3, 30, 40, 10, 20);
    Bytes expected(640 * 480, 0);
    for (int x = 10; x <= 30; x++)
        pixel(expected, x, 20) = pixel(expected, x, 40) = 3;
    for (int y = 20; y <= 40; y++)
        pixel(expected, 10, y) = pixel(expected, 30, y) = 3;
    EXPECT_EQ(snapshot(), expected);
}

TEST_F(GkitTest, FilledBoxIsClippedAtEveryEdge)
{
    // Reversed corners, partial clips on each edge, a box enclosing the whole screen, and boxes
    // just past the right or bottom edge that draw nothing.
    const struct { int x1, y1, x2, y2; } boxes[] = {
        {10, 20, 12, 25}, {12, 25, 10, 20}, {-10, -10, 5, 5},     {630, 470, 700, 500},
        {-1, 200, 0, 201}, {639, 0, 640, 0}, {-50, -50, 1000, 1000}, {640, 10, 700, 20},
        {10, 480, 20, 490},
    };
    for (const auto &b : boxes) {
        SCOPED_TRACE(::testing::Message() << "box " << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2);
        fill_screen(0);
        drwfillbox(SET, 6, b.x1, b.y1, b.x2, b.y2);
        Bytes expected(640 * 480, 0);
        // The expected screen is built from the normalised rectangle, keeping only the pixels on
        // the screen.
        for (int y = std::min(b.y1, b.y2); y <= std::max(b.y1, b.y2); y++)
            for (int x = std::min(b.x1, b.x2); x <= std::max(b.x1, b.x2); x++)
                if (on_screen(x, y))
                    pixel(expected, x, y) = 6;
        EXPECT_EQ(snapshot(), expected);
    }
}

// ---- Raster blocks ----

// A block in caller memory: w*h + 4 bytes, 2-byte aligned for the header.
struct Block {
    // Held as unsigned shorts for 2-byte alignment; (w * h + 4 + 1) / 2 shorts give at least w * h
    // + 4 bytes, e.g. 7 shorts = 14 bytes for a 3 by 3 block that needs 13.
    std::vector<unsigned short> memory;
    RasterBlock *block;
    Block(int w, int h, unsigned char fill = 0)
        : memory((size_t)(w * h + 4 + 1) / 2), block((RasterBlock *)memory.data())
    {
        // The fill covers the header bytes too; width and height are then overwritten.
        memset(memory.data(), fill, memory.size() * 2);
        // The header stores each size minus one: a 5 by 3 block holds width 4 and height 2.
        block->width = (unsigned short)(w - 1);
        block->height = (unsigned short)(h - 1);
    }
    unsigned char *data() { return block->data; }
};

// Each pixel is (x * 7 + y * 13) mod 256, so neighbouring pixels differ and a copy taken from the
// wrong place shows; (10, 20) holds 330 mod 256 = 74.
void fill_pattern()
{
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            I_Screen()[y * 640 + x] = (unsigned char)(x * 7 + y * 13);
}

TEST_F(GkitTest, BlkgetCopiesTheRectangleRowByRow)
{
    fill_pattern();
    Block b(5, 3);
    // blkget returns 1 and writes the header from the rectangle: 10..14 by 20..22 gives width 4
    // and height 2, with the pixels stored row by row, 5 bytes a row.
    ASSERT_EQ(blkget(10, 20, 14, 22, b.block), 1);
    EXPECT_EQ(b.block->width, 4);
    EXPECT_EQ(b.block->height, 2);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 5; c++)
            EXPECT_EQ(b.data()[r * 5 + c], getpoint(10 + c, 20 + r));

    // The whole screen fits one block of 640 * 480 + 4 bytes, and its pixels must equal the frame
    // buffer.
    Block whole(640, 480);
    ASSERT_EQ(blkget(0, 0, 639, 479, whole.block), 1);
    EXPECT_EQ(whole.block->width, 639);
    EXPECT_EQ(whole.block->height, 479);
    EXPECT_EQ(Bytes(whole.data(), whole.data() + 640 * 480), snapshot());
}

TEST_F(GkitTest, BlkgetRefusesInvertedOrOffScreenRectanglesWithA1By1Block)
{
    fill_pattern();
    // Refused are rectangles inverted in x or y and any with a corner off the screen; unlike
    // drawing, blkget does not clip.
    const struct { int x1, y1, x2, y2; } refused[] = {
        {5, 0, 4, 3},     {0, 5, 3, 4},     {-1, 0, 2, 3},      {0, -1, 3, 2},
        {636, 0, 640, 3}, {0, 476, 3, 480}, {700, 700, 703, 703}, {-9, -9, -6, -6},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(::testing::Message() << "rect " << r.x1 << "," << r.y1 << " - " << r.x2 << "," << r.y2);
        // The block is prefilled with 0xEE so any pixel byte written by a refused call would show.
        Block b(4, 4, 0xEE);
        EXPECT_EQ(blkget(r.x1, r.y1, r.x2, r.y2, b.block), 0);
        // A refused call still sets the header to 0,0, that is a 1 by 1 block, but leaves the
        // pixel bytes alone.
        EXPECT_EQ(b.block->width, 0);
        EXPECT_EQ(b.block->height, 0);
        EXPECT_EQ(Bytes(b.data(), b.data() + 16), Bytes(16, 0xEE)) << "pixels written";
    }
}

// A 3 by 3 block with the pixels 11..19.
Block small_block()
{
    Block b(3, 3);
    for (int i = 0; i < 9; i++)
        b.data()[i] = (unsigned char)(11 + i);
    return b;
}

TEST_F(GkitTest, BlkputPlacesTheTopLeftCornerAndClipsAtEveryEdge)
{
    Block b = small_block();
    // Places cover each edge partly clipped, the block fully off the screen, and far coordinates
    // on both sides.
    const int places[][2] = {{100, 50}, {-1, -1}, {638, 478}, {-2, 100}, {100, -2}, {638, 100},
                             {100, 478}, {-3, -3}, {640, 480}, {-100000, 5}, {100000, 5}};
    for (const auto &p : places) {
        SCOPED_TRACE(::testing::Message() << "at " << p[0] << "," << p[1]);
        fill_screen(0);
        blkput(SET, p[0], p[1], b.block);
        Bytes expected(640 * 480, 0);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                if (on_screen((long long)p[0] + c, (long long)p[1] + r))
                    pixel(expected, p[0] + c, p[1] + r) = (unsigned char)(11 + r * 3 + c);
        EXPECT_EQ(snapshot(), expected);
    }
}

TEST_F(GkitTest, BlkputCombinesWithTheDrawingMode)
{
    Block b = small_block();
    fill_screen(0x30);
    // OR onto 0x30: the top left becomes 0x30 | 11 = 0x3B and the bottom right 0x30 | 19 = 0x33.
    blkput(OR, 5, 5, b.block);
    EXPECT_EQ(getpoint(5, 5), 0x30 | 11);
    EXPECT_EQ(getpoint(7, 7), 0x30 | 19);
    fill_pattern();
    Bytes before = snapshot();
    // At 600,470 the block fits entirely; a second XOR restores the pattern and NO_ACTION leaves
    // it unchanged.
    blkput(XOR, 600, 470, b.block);
    EXPECT_NE(snapshot(), before);
    blkput(XOR, 600, 470, b.block);
    EXPECT_EQ(snapshot(), before);
    blkput(NO_ACTION, 600, 470, b.block);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(GkitTest, SpriteputSkipsTheTransparentColour)
{
    Block b(3, 2);
    // Rows 7,20,7 and 21,7,22, with 7 as the transparent colour passed below.
    const unsigned char pixels[] = {7, 20, 7, 21, 7, 22};
    memcpy(b.data(), pixels, 6);
    fill_screen(0x40);
    // At 638,10 only (639,10) = 20 and (638,11) = 21 are both opaque and on the screen, so exactly
    // two pixels change.
    spriteput(SET, 7, 638, 10, b.block);  // the last column is clipped
    EXPECT_EQ(getpoint(638, 10), 0x40);
    EXPECT_EQ(getpoint(639, 10), 20);
    EXPECT_EQ(getpoint(638, 11), 21);
    EXPECT_EQ(getpoint(639, 11), 0x40);
    EXPECT_EQ(count_value(0x40), 640 * 480 - 2);

    fill_screen(0x40);
    // In XOR the transparent pixels stay untouched while the opaque ones combine with the
    // background.
    spriteput(XOR, 7, 0, 0, b.block);
    EXPECT_EQ(getpoint(0, 0), 0x40);
    EXPECT_EQ(getpoint(1, 0), 0x40 ^ 20);
    EXPECT_EQ(getpoint(2, 1), 0x40 ^ 22);

    fill_screen(0x40);
    // No pixel byte equals -1, so all six are drawn, the 7s included.
    spriteput(SET, -1, 0, 0, b.block);  // no pixel has that colour
    EXPECT_EQ(getpoint(0, 0), 7);
    EXPECT_EQ(count_value(0x40), 640 * 480 - 6);
}

TEST_F(GkitTest, RefusedBlockDrawsItsOnePixel)
{
    // The 2 by 2 block is filled with 0x33; the refused blkget turns its header into 1 by 1, so
    // blkput draws only its first byte at 50,60.
    Block b(2, 2, 0x33);
    ASSERT_EQ(blkget(3, 3, 2, 2, b.block), 0);
    blkput(SET, 50, 60, b.block);
    EXPECT_EQ(getpoint(50, 60), 0x33);
    EXPECT_EQ(count_value(0), 640 * 480 - 1);
}

// ---- The palette ----

// A palette whose entry i is (i mod 64, 63 - i mod 64, (i / 4) mod 64).
std::vector<RGB> test_palette()
{
    std::vector<RGB> p(256);
    // Every component stays in 0..63, the DAC's 6-bit range; entry 70 is (6, 57, 17).
    for (int i = 0; i < 256; i++)
        p[i] = RGB{(unsigned char)(i % 64), (unsigned char)(63 - i % 64), (unsigned char)(i / 4 % 64)};
    return p;
}

void expect_dac_entry(const Bytes &rgb6, int i, int r, int g, int b)
{
    EXPECT_EQ(rgb6[3 * i], r) << "entry " << i;
    EXPECT_EQ(rgb6[3 * i + 1], g) << "entry " << i;
    EXPECT_EQ(rgb6[3 * i + 2], b) << "entry " << i;
}

bool same_palette(const std::vector<RGB> &a, const std::vector<RGB> &b)
{
    // Compares all 256 entries byte for byte, used to prove the caller's array was not written.
    return memcmp(a.data(), b.data(), 256 * sizeof(RGB)) == 0;
}

TEST_F(GkitTest, PalsetLoadsTheRangeAfterTwoRetraces)
{
    std::vector<RGB> pal = test_palette(), copy = pal;
    // The platform counts vertical retraces; palset waits for exactly two before loading the DAC.
    uint64_t start = I_RetraceCount();
    // The range is inclusive, 16 to 20 being five entries; the values land in the DAC unchanged
    // and every other entry stays black from SetUp.
    palset(pal.data(), 16, 20);
    EXPECT_EQ(I_RetraceCount() - start, 2u);
    Bytes rgb6 = dac();
    for (int i = 0; i < 256; i++) {
        if (i >= 16 && i <= 20)
            expect_dac_entry(rgb6, i, pal[i].r, pal[i].g, pal[i].b);
        else
            expect_dac_entry(rgb6, i, 0, 0, 0);
    }
    EXPECT_TRUE(same_palette(pal, copy));

    // A range of 1 loads only entry 255; a range of 256 loads 0 through 255; both still wait two
    // retraces.
    for (int range : {1, 256}) {  // one colour, and all of them
        start = I_RetraceCount();
        palset(pal.data(), 256 - range, 255);
        EXPECT_EQ(I_RetraceCount() - start, 2u);
        expect_dac_entry(dac(), 255, pal[255].r, pal[255].g, pal[255].b);
        expect_dac_entry(dac(), 256 - range, pal[256 - range].r, pal[256 - range].g, pal[256 - range].b);
    }
}

TEST_F(GkitTest, PalgetReadsOnlyTheRange)
{
    std::vector<RGB> pal = test_palette();
    palset(pal.data(), 0, 255);
    // Prefilled with 99 so entries outside 10..12 can be shown unwritten.
    std::vector<RGB> read(256, RGB{99, 99, 99});
    palget(read.data(), 10, 12);
    for (int i = 0; i < 256; i++) {
        RGB want = i >= 10 && i <= 12 ? pal[i] : RGB{99, 99, 99};
        EXPECT_EQ(read[i].r, want.r) << i;
        EXPECT_EQ(read[i].g, want.g) << i;
        EXPECT_EQ(read[i].b, want.b) << i;
    }
}

TEST_F(GkitTest, PalchgstepBlendsFromOneToTheOther)
{
    // The expected values fit from + (to - from) * step / 256 truncated toward zero: 63 to 0 at
    // 128 gives 63 - 31 = 32, 0 to 63 at 64 gives 15; step 300 acts as 256 and -5 as 0.
    const struct { int from, to, step, expected; } cases[] = {
        {10, 50, 0, 10}, {10, 50, 256, 50}, {63, 0, 128, 32}, {0, 63, 128, 31},
        {0, 63, 64, 15}, {63, 0, 250, 2},   {0, 63, 300, 63}, {0, 63, -5, 0},  // held to 0..256
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << " step " << c.step);
        std::vector<RGB> from(256, RGB{0, 0, 0}), to(256, RGB{0, 0, 0});
        from[10] = RGB{(unsigned char)c.from, (unsigned char)c.to, 20};
        to[10] = RGB{(unsigned char)c.to, (unsigned char)c.from, 20};
        std::vector<RGB> from_copy = from, to_copy = to;
        uint64_t start = I_RetraceCount();
        // Only entry 10 is blended; entries 9 and 11 must stay black.
        palchgstep(from.data(), to.data(), 10, 10, c.step);
        EXPECT_EQ(I_RetraceCount() - start, 2u);
        // Green blends the other way, and truncation toward zero makes it symmetric: 63 to 0 at
        // 250 gives red 2 and green 63 - 2 = 61.
        int other = c.from + c.to - c.expected;  // the reversed blend
        expect_dac_entry(dac(), 10, c.expected, other, 20);
        expect_dac_entry(dac(), 9, 0, 0, 0);
        expect_dac_entry(dac(), 11, 0, 0, 0);
        EXPECT_TRUE(same_palette(from, from_copy));
        EXPECT_TRUE(same_palette(to, to_copy));
    }
}

TEST_F(GkitTest, PalrotateMovesEntriesUpByTheShift)
{
    std::vector<RGB> pal = test_palette(), copy = pal;
    // source_of[k] names the palette entry that must land in DAC entry 16 + k; a shift of 5 in
    // four entries acts like a shift of 1.
    const struct { int shift; int source_of[4]; } cases[] = {
        {1, {19, 16, 17, 18}},  // each colour to the next higher entry, the last to the first
        {-1, {17, 18, 19, 16}},
        {2, {18, 19, 16, 17}},
        {5, {19, 16, 17, 18}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "shift " << c.shift);
        Bytes black(768, 0);
        // The DAC is reset to black each case so entries 15 and 20, just outside the range, can be
        // shown untouched.
        I_SetDac(0, 256, black.data());
        uint64_t start = I_RetraceCount();
        palrotate(pal.data(), 16, 19, c.shift);
        EXPECT_EQ(I_RetraceCount() - start, 2u);
        Bytes rgb6 = dac();
        for (int k = 0; k < 4; k++) {
            const RGB &src = pal[c.source_of[k]];
            expect_dac_entry(rgb6, 16 + k, src.r, src.g, src.b);
        }
        expect_dac_entry(rgb6, 15, 0, 0, 0);
        expect_dac_entry(rgb6, 20, 0, 0, 0);
        EXPECT_TRUE(same_palette(pal, copy));
    }
}

TEST_F(GkitTest, BadColourRangesDoNothing)
{
    std::vector<RGB> pal = test_palette(), copy = pal;
    Bytes before = dac();
    uint64_t start = I_RetraceCount();
    // Ranges that start below 0, end past 255, are inverted, or lie wholly outside: every
    // operation must leave the DAC, the retrace count and the caller's arrays alone.
    const int ranges[][2] = {{-1, 10}, {10, 256}, {20, 19}, {300, 400}, {-5, -1}};
    for (const auto &r : ranges) {
        palset(pal.data(), r[0], r[1]);
        palchgstep(pal.data(), pal.data(), r[0], r[1], 128);
        palrotate(pal.data(), r[0], r[1], 1);
        std::vector<RGB> read(256, RGB{1, 2, 3});
        palget(read.data(), r[0], r[1]);
        EXPECT_TRUE(same_palette(read, std::vector<RGB>(256, RGB{1, 2, 3})));
    }
    EXPECT_EQ(dac(), before);
    EXPECT_EQ(I_RetraceCount(), start);
    EXPECT_TRUE(same_palette(pal, copy));
}

TEST_F(GkitTest, SdelayWaitsThatManyRetraces)
{
    // A negative count waits no retraces, like 0.
    for (int count : {0, 1, 5, -3}) {
        uint64_t start = I_RetraceCount();
        sdelay(count);
        EXPECT_EQ(I_RetraceCount() - start, (uint64_t)std::max(count, 0));
    }
}

// ---- PCX pictures ----

// The parts of a PCX header the reader looks at.
struct PcxHeader {
    // Defaults describe a valid file: marker byte 0x0A, version 5, RLE encoding 1, 8 bits in one
    // plane.
    int manufacturer = 0x0A, version = 5, encoding = 1, bits = 8, planes = 1;
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // Zero here lets header_for compute the row length from the width.
    int bytes_per_line = 0;
};

PcxHeader header_for(int width, int height, int bits = 8, int bytes_per_line = 0)
{
    PcxHeader h;
    h.bits = bits;
    // xmax and ymax are inclusive, so a width of 5 gives xmax 4.
    h.xmax = width - 1;
    h.ymax = height - 1;
    // Rounds the bits of a row up to whole bytes: width 5 at 4 bits gives (20 + 7) / 8 = 3, width
    // 10 at 1 bit gives 2.
    h.bytes_per_line = bytes_per_line ? bytes_per_line : (width * bits + 7) / 8;
    return h;
}

// The 8-bit palette of made pictures: entry i is (i, 255 - i, i / 2).
RGB file_colour(int i)
{
    // These are 8-bit file values, not 6-bit DAC values; pcxgetinfo must report them as stored.
    return RGB{(unsigned char)i, (unsigned char)(255 - i), (unsigned char)(i / 2)};
}

void put_u16(Bytes &b, size_t at, int v)
{
    // Header words are little-endian: low byte first.
    b[at] = (unsigned char)(v & 0xFF);
    b[at + 1] = (unsigned char)((v >> 8) & 0xFF);
}

// Builds a 128-byte header with the fields at their PCX offsets and the rest zero, then the RLE
// data, then optionally the 0x0C marker and 768 palette bytes.
Bytes pcx_bytes(const PcxHeader &h, const Bytes &rle, bool palette = true)
{
    Bytes b;
    b.reserve(128 + rle.size() + 769);
    b.resize(128, 0);
    b[0] = (unsigned char)h.manufacturer;
    b[1] = (unsigned char)h.version;
    b[2] = (unsigned char)h.encoding;
    b[3] = (unsigned char)h.bits;
    put_u16(b, 4, h.xmin);
    put_u16(b, 6, h.ymin);
    put_u16(b, 8, h.xmax);
    put_u16(b, 10, h.ymax);
    b[65] = (unsigned char)h.planes;
    put_u16(b, 66, h.bytes_per_line);
    b.insert(b.end(), rle.begin(), rle.end());
    if (palette) {
        b.push_back(0x0C);
        for (int i = 0; i < 256; i++) {
            RGB c = file_colour(i);
            b.insert(b.end(), {c.r, c.g, c.b});
        }
    }
    return b;
}

// RLE data standing for the given bytes one by one.
Bytes literal(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values) {
        // A byte of 0xC0 or more would read as a run count, so it is written as a run of one: 255
        // becomes 0xC1 0xFF.
        if (v >= 0xC0)
            out.push_back(0xC1);
        out.push_back((unsigned char)v);
    }
    return out;
}

Bytes run(int count, int value)
{
    // The count lives in the low six bits of 0xC0 | count, so 0..63 fit; run(10, 4) is 0xCA 0x04.
    return Bytes{(unsigned char)(0xC0 | count), (unsigned char)value};
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class PcxTest : public GkitTest {
protected:
    // Each PcxTest gets a scratch directory for the files it writes.
    ScratchDir dir;

    std::string write(const std::string &name, const Bytes &bytes)
    {
        std::string path = dir.path + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        // A failed open is reported, but the path is still returned so the test can go on; an
        // empty byte vector makes an empty file.
        EXPECT_NE(f, nullptr);
        if (f) {
            if (!bytes.empty())
                fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return path;
    }
};

// A 5 by 3 picture: a literal, a run, a run of a whole row, and bytes that
// need escaping.
const int picture[3][5] = {{1, 2, 3, 200, 200}, {0, 0, 0, 0, 0}, {9, 8, 7, 6, 255}};

Bytes picture_rle()
{
    // Decodes to 1,2,3,200,200 then five zeros then 9,8,7,6,255, the 15 bytes of the 5 by 3
    // picture; 200 and 255 need the run or the escape.
    return join({literal({1, 2, 3}), run(2, 200), run(5, 0), literal({9, 8, 7, 6, 255})});
}

// The screen after drawing the picture at (x, y) in mode 1 on a screen of
// background colour bg, clipped.
Bytes expected_picture(int x, int y, unsigned char bg, int rows = 3)
{
    // rows lets the truncated-file tests expect only the rows that were fully decoded.
    Bytes screen(640 * 480, bg);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < 5; c++)
            if (on_screen((long long)x + c, (long long)y + r))
                pixel(screen, x + c, y + r) = (unsigned char)picture[r][c];
    return screen;
}

TEST_F(PcxTest, GetinfoReportsSizeColoursAndThePalette)
{
    PcxHeader h = header_for(5, 3);
    // The size is xmax - xmin + 1, so the window 10..14 by 100..102 still reports 5 by 3, and
    // pcxput places the picture's first pixel at the given point regardless of xmin and ymin.
    h.xmin = 10;  // the size counts from the header's first corner
    h.xmax = 14;
    h.ymin = 100;
    h.ymax = 102;
    std::string path = write("good.pcx", pcx_bytes(h, picture_rle()));
    int width = 0, height = 0, colours = 0;
    std::vector<RGB> pal(256, RGB{0, 0, 0});
    Bytes dac_before = dac();
    // An 8-bit one-plane picture reports 256 colours and the file's trailing palette values.
    ASSERT_EQ(pcxgetinfo(path.c_str(), &width, &height, &colours, pal.data()), PCX_OK);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(colours, 256);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(pal[i].r, file_colour(i).r);
        EXPECT_EQ(pal[i].g, file_colour(i).g);
        EXPECT_EQ(pal[i].b, file_colour(i).b);
    }
    pcxput(SET, 100, 50, path.c_str());
    EXPECT_EQ(snapshot(), expected_picture(100, 50, 0));
    EXPECT_EQ(dac(), dac_before);  // the palette is untouched
}

TEST_F(PcxTest, PcxputClipsAtEveryEdge)
{
    std::string path = write("good.pcx", pcx_bytes(header_for(5, 3), picture_rle()));
    // Places cover partial clips on each edge, the picture wholly off the screen, and far
    // coordinates.
    const int places[][2] = {{0, 0}, {-2, -1}, {637, 478}, {-3, 200}, {300, -2}, {638, 100},
                             {100, 479}, {-5, -3}, {640, 480}, {-100000, 0}, {0, 100000}};
    for (const auto &p : places) {
        SCOPED_TRACE(::testing::Message() << "at " << p[0] << "," << p[1]);
        fill_screen(0xEE);
        pcxput(SET, p[0], p[1], path.c_str());
        EXPECT_EQ(snapshot(), expected_picture(p[0], p[1], 0xEE));
    }
}

TEST_F(PcxTest, PcxputCombinesWithTheDrawingMode)
{
    std::string path = write("good.pcx", pcx_bytes(header_for(5, 3), picture_rle()));
    fill_screen(0x0F);
    pcxput(XOR, 10, 10, path.c_str());
    // XOR onto 0x0F: the top left 1 gives 0x0E and the bottom right 255 gives 0xF0; a second XOR
    // restores the screen.
    EXPECT_EQ(getpoint(10, 10), 0x0F ^ 1);
    EXPECT_EQ(getpoint(14, 12), 0x0F ^ 255);
    pcxput(XOR, 10, 10, path.c_str());
    EXPECT_EQ(count_value(0x0F), 640 * 480);
    pcxput(NO_ACTION, 10, 10, path.c_str());
    EXPECT_EQ(count_value(0x0F), 640 * 480);
}

TEST_F(PcxTest, PaddingBytesAreNotDrawnAndRunsMayCrossRowEnds)
{
    // Width 3 stored in 5 bytes a row. Row 0 is a literal with two padding
    // bytes; one run then fills rows 1 and 2, padding included.
    Bytes rle = join({literal({1, 2, 3, 0x77, 0x77}), run(10, 4)});
    // Width 3 with 5 bytes a row; run(10, 4) decodes ten bytes, filling rows 1 and 2 with their
    // padding, and 0x77 must never be drawn.
    std::string path = write("padded.pcx", pcx_bytes(header_for(3, 3, 8, 5), rle));
    int width = 0, height = 0, colours = 0;
    // Outputs not wanted may be passed as nullptr.
    ASSERT_EQ(pcxgetinfo(path.c_str(), &width, &height, &colours, nullptr), PCX_OK);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 3);
    pcxput(SET, 0, 0, path.c_str());
    Bytes expected(640 * 480, 0);
    const int rows[3][3] = {{1, 2, 3}, {4, 4, 4}, {4, 4, 4}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            pixel(expected, c, r) = (unsigned char)rows[r][c];
    EXPECT_EQ(snapshot(), expected);
}

TEST_F(PcxTest, PackedPixelsOfFewerBitsAreSpread)
{
    // Pixels are unpacked most significant bits first: 0x12 0x34 0x5F at 4 bits gives 1,2,3,4,5
    // with the last nibble as padding; 0xE4 at 2 bits gives 3,2,1; 0xA5 0xC0 at 1 bit gives
    // 1,0,1,0,0,1,0,1,1,1. The colour count is 2 to the power of the bits.
    const struct { int bits, width, colours; Bytes rle; std::vector<int> pixels; } cases[] = {
        {4, 5, 16, literal({0x12, 0x34, 0x5F}), {1, 2, 3, 4, 5}},
        {2, 3, 4, literal({0xE4}), {3, 2, 1}},
        {1, 10, 2, literal({0xA5, 0xC0}), {1, 0, 1, 0, 0, 1, 0, 1, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits");
        std::string path = write("packed.pcx", pcx_bytes(header_for(c.width, 1, c.bits), c.rle));
        int width = 0, height = 0, colours = 0;
        ASSERT_EQ(pcxgetinfo(path.c_str(), &width, &height, &colours, nullptr), PCX_OK);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(colours, c.colours);
        fill_screen(0xEE);
        pcxput(SET, 0, 0, path.c_str());
        for (int i = 0; i < c.width; i++)
            EXPECT_EQ(getpoint(i, 0), c.pixels[i]) << "pixel " << i;
        // Exactly width pixels change, so padding bits are never drawn.
        EXPECT_EQ(count_value(0xEE), 640 * 480 - c.width);
    }
}

TEST_F(PcxTest, TruncatedDataIsRefusedAndDrawnOnlyAsFarAsItGoes)
{
    // Each case stops short of the 15 bytes needed: 7 bytes give row 0 and two pixels of row 1, a
    // lone count byte gives row 0 only, and no data gives nothing. The palette still follows the
    // data, and the expected screens show it is not decoded as pixels.
    const struct { const char *what; Bytes rle; int full_rows, partial; } cases[] = {
        {"one row and two pixels", literal({1, 2, 3, 200, 200, 0, 0}), 1, 2},
        {"a count without its byte", join({literal({1, 2, 3, 200, 200}), Bytes{0xC5}}), 1, 0},
        {"nothing", Bytes{}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write("short.pcx", pcx_bytes(header_for(5, 3), c.rle));
        int width = -9;
        EXPECT_EQ(pcxgetinfo(path.c_str(), &width, nullptr, nullptr, nullptr), PCX_ERR_TRUNCATED);
        // A refused file leaves the caller's outputs as they were, yet pcxput below still draws
        // what was decoded.
        EXPECT_EQ(width, -9);  // nothing reported for a refused file
        fill_screen(0xEE);
        pcxput(SET, 0, 0, path.c_str());
        Bytes expected = expected_picture(0, 0, 0xEE, c.full_rows);
        for (int i = 0; i < c.partial; i++)
            pixel(expected, i, c.full_rows) = (unsigned char)picture[c.full_rows][i];
        EXPECT_EQ(snapshot(), expected);
    }
}

TEST_F(PcxTest, ZeroLengthRunsProduceNothing)
{
    Bytes rle;
    // A count byte of 0xC0 is a run of zero bytes; a thousand of them add nothing, so the picture
    // after them decodes unchanged and 0x55 never appears.
    for (int i = 0; i < 1000; i++)
        rle.insert(rle.end(), {0xC0, 0x55});
    rle = join({rle, picture_rle()});
    std::string path = write("zero.pcx", pcx_bytes(header_for(5, 3), rle));
    EXPECT_EQ(pcxgetinfo(path.c_str(), nullptr, nullptr, nullptr, nullptr), PCX_OK);
    pcxput(SET, 0, 0, path.c_str());
    EXPECT_EQ(snapshot(), expected_picture(0, 0, 0));
}

TEST_F(PcxTest, MalformedHeadersAreRefusedWithTheirCode)
{
    // Builds the good 5 by 3 file after one change to its header.
    auto with = [](void (*change)(PcxHeader &)) {
        PcxHeader h = header_for(5, 3);
        change(h);
        return pcx_bytes(h, picture_rle());
    };
    // Each header check has its own code: "inverted x" puts xmin 6 past xmax 4, and "short rows"
    // gives 4 bytes to a 5-pixel row. Only the missing palette still lets pcxput draw.
    const struct { const char *what; Bytes file; int code; } cases[] = {
        {"too short", Bytes{0x0A, 5, 1, 8}, PCX_ERR_NOT_PCX},
        {"empty", Bytes{}, PCX_ERR_NOT_PCX},
        {"no marker", with([](PcxHeader &h) { h.manufacturer = 0x0B; }), PCX_ERR_NOT_PCX},
        {"version 3", with([](PcxHeader &h) { h.version = 3; }), PCX_ERR_VERSION},
        {"not RLE", with([](PcxHeader &h) { h.encoding = 0; }), PCX_ERR_ENCODING},
        {"three planes", with([](PcxHeader &h) { h.planes = 3; }), PCX_ERR_FORMAT},
        {"24 bits", with([](PcxHeader &h) { h.bits = 24; }), PCX_ERR_FORMAT},
        {"0 bits", with([](PcxHeader &h) { h.bits = 0; }), PCX_ERR_FORMAT},
        {"inverted x", with([](PcxHeader &h) { h.xmin = 6; }), PCX_ERR_SIZE},
        {"inverted y", with([](PcxHeader &h) { h.ymin = 3; }), PCX_ERR_SIZE},
        {"short rows", with([](PcxHeader &h) { h.bytes_per_line = 4; }), PCX_ERR_SIZE},
        {"no row bytes", with([](PcxHeader &h) { h.bytes_per_line = 0; }), PCX_ERR_SIZE},
        {"no palette", pcx_bytes(header_for(5, 3), picture_rle(), false), PCX_ERR_PALETTE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write("bad.pcx", c.file);
        int width = -9, height = -9, colours = -9;
        std::vector<RGB> pal(256, RGB{1, 2, 3});
        // A refused file leaves all outputs and the palette array untouched.
        EXPECT_EQ(pcxgetinfo(path.c_str(), &width, &height, &colours, pal.data()), c.code);
        EXPECT_EQ(width, -9);
        EXPECT_EQ(height, -9);
        EXPECT_EQ(colours, -9);
        EXPECT_TRUE(same_palette(pal, std::vector<RGB>(256, RGB{1, 2, 3})));
        if (c.code != PCX_ERR_PALETTE) {  // a picture without a palette is still drawn
            pcxput(SET, 0, 0, path.c_str());
            EXPECT_EQ(count_value(0), 640 * 480) << "drew a refused file";
        }
    }
}

TEST_F(PcxTest, UnopenableFilesGiveZero)
{
    int width = -9;
    // A missing file, a directory and a null name all give PCX_UNOPENABLE, and pcxput draws
    // nothing for them.
    EXPECT_EQ(pcxgetinfo((dir.path + "/missing.pcx").c_str(), &width, nullptr, nullptr, nullptr), PCX_UNOPENABLE);
    EXPECT_EQ(pcxgetinfo(dir.path.c_str(), &width, nullptr, nullptr, nullptr), PCX_UNOPENABLE);
    EXPECT_EQ(pcxgetinfo(nullptr, &width, nullptr, nullptr, nullptr), PCX_UNOPENABLE);
    EXPECT_EQ(width, -9);
    pcxput(SET, 0, 0, (dir.path + "/missing.pcx").c_str());
    pcxput(SET, 0, 0, dir.path.c_str());
    EXPECT_EQ(count_value(0), 640 * 480);
}

TEST_F(PcxTest, ANamedPipeIsNoPictureAndIsNotWaitedFor)
{
    std::string pipe = dir.path + "/pipe.pcx";
    // The pipe must give PCX_UNOPENABLE, named_pipe_read_returns must report true for both calls,
    // and nothing is drawn.
    EXPECT_TRUE(named_pipe_read_returns(pipe, [&] {
        EXPECT_EQ(pcxgetinfo(pipe.c_str(), nullptr, nullptr, nullptr, nullptr), PCX_UNOPENABLE);
    }));
    EXPECT_TRUE(named_pipe_read_returns(pipe, [&] { pcxput(SET, 0, 0, pipe.c_str()); }));
    EXPECT_EQ(count_value(0), 640 * 480);
}

// A file of 1 GiB (sparse: it takes no disk) is refused before anything is
// read into memory.
TEST_F(PcxTest, AFileFarLargerThanAnyPictureIsRefusedUnread)
{
    std::string huge = write("huge.pcx", pcx_bytes(header_for(5, 3), picture_rle()));
    // Extends the small file to 1 GiB; pcxgetinfo must answer PCX_ERR_FILE_SIZE and pcxput must
    // draw nothing.
    ASSERT_EQ(truncate(huge.c_str(), 1L << 30), 0);
    EXPECT_EQ(pcxgetinfo(huge.c_str(), nullptr, nullptr, nullptr, nullptr), PCX_ERR_FILE_SIZE);
    pcxput(SET, 0, 0, huge.c_str());
    EXPECT_EQ(count_value(0), 640 * 480);
}

TEST_F(PcxTest, LyingSizeEndsWithTheData)
{
    // 65536 by 65536 pixels announced, one row and a bit held.
    PcxHeader h = header_for(65536, 65536);
    h.bytes_per_line = 65535;
    h.xmin = 1;
    // xmin 1 to xmax 65535 is 65535 pixels, matching the row length, and ymin 0 to ymax 65535 is
    // 65536 rows.
    h.xmax = 65535;
    h.ymin = 0;
    h.ymax = 65535;
    Bytes rle;
    for (int i = 0; i < 1100; i++)
        rle.insert(rle.end(), {0xFF, (unsigned char)(i % 7 + 1)});  // 69300 bytes
    std::string path = write("huge.pcx", pcx_bytes(h, rle));
    EXPECT_EQ(pcxgetinfo(path.c_str(), nullptr, nullptr, nullptr, nullptr), PCX_ERR_TRUNCATED);
    pcxput(SET, 0, 0, path.c_str());
    EXPECT_NE(getpoint(639, 0), 0);  // the first row, clipped to the screen
    EXPECT_NE(getpoint(0, 1), 0);    // the start of the second
    EXPECT_EQ(getpoint(0, 2), 0);
}

TEST_F(PcxTest, DamagedFilesNeverCrash)
{
    // Bytes of a good picture changed at random, and cut short: the results
    // stay in the documented set, and the sanitizer build watches every read
    // and write.
    Bytes good = pcx_bytes(header_for(5, 3, 8, 6), join({picture_rle(), Bytes{0}}));
    // A fixed seed makes the same damaged files every run, so a failure can be reproduced.
    srand(12345);
    for (int i = 0; i < 400; i++) {
        Bytes file = good;
        // One to four bytes change; on odd rounds only within the first 140 bytes, the 128-byte
        // header and the start of the data, otherwise anywhere.
        for (int n = rand() % 4 + 1; n > 0; n--)
            file[(size_t)rand() % (i % 2 ? 140 : file.size())] = (unsigned char)rand();
        // Every fifth file is also cut to a random length, possibly to nothing.
        if (i % 5 == 0)
            file.resize((size_t)rand() % file.size());
        std::string path = write("damaged.pcx", file);
        int width = 0, height = 0, colours = 0;
        int result = pcxgetinfo(path.c_str(), &width, &height, &colours, nullptr);
        // The range check relies on the error codes running from PCX_ERR_NOT_PCX down to
        // PCX_ERR_MEMORY.
        EXPECT_TRUE(result == PCX_OK || (result <= PCX_ERR_NOT_PCX && result >= PCX_ERR_MEMORY)) << result;
        if (result == PCX_OK) {
            EXPECT_GT(width, 0);
            EXPECT_GT(height, 0);
            // An accepted picture must have a positive size and a colour count of 2, 4, 16 or 256.
            EXPECT_TRUE(colours == 2 || colours == 4 || colours == 16 || colours == 256);
        }
        // Drawn near the bottom right corner so the clipping paths run on every damaged file,
        // whatever pcxgetinfo said.
        pcxput(SET, 600, 470, path.c_str());
    }
}

// ---- Real-world samples (see fixtures/samples/README.md) ----

std::string sample(const char *name)
{
    // Sample paths sit under the samples folder of the fixtures directory the build defines.
    return std::string(KIVO_FIXTURES_DIR) + "/samples/" + name;
}

Bytes read_file(const std::string &path)
{
    Bytes bytes;
    FILE *f = fopen(path.c_str(), "rb");
    // An unopenable file yields an empty buffer, which the tests treat as a missing sample.
    if (!f)
        return bytes;
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back((unsigned char)c);
    fclose(f);
    return bytes;
}

// FNV-1a hash of the sample's 371 by 150 palette indices, row by row, as a
// separate decoder (written apart from the kit, and checked by eye) reads them.
const uint32_t ODD_STRIDE_HASH = 0x0f07ad9bu;

uint32_t fnv1a(const Bytes &bytes)
{
    // The 32-bit FNV-1a offset basis and prime; each byte is XORed in and then multiplied,
    // wrapping modulo 2^32 through unsigned arithmetic.
    uint32_t h = 2166136261u;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

TEST_F(GkitTest, RealPictureWithAnOddRowLength)
{
    const std::string path = sample("odd_stride.pcx");
    Bytes file = read_file(path);
    ASSERT_FALSE(file.empty()) << path;
    int width = 0, height = 0, colours = 0;
    std::vector<RGB> pal(256);
    ASSERT_EQ(pcxgetinfo(path.c_str(), &width, &height, &colours, pal.data()), PCX_OK);
    EXPECT_EQ(width, 371);
    EXPECT_EQ(height, 150);
    EXPECT_EQ(colours, 256);
    // The palette reported must equal the file's last 768 bytes verbatim.
    EXPECT_EQ(memcmp(pal.data(), file.data() + file.size() - 768, 768), 0);

    fill_screen(0xAB);
    pcxput(SET, 0, 0, path.c_str());
    Bytes drawn;
    // Gathers the 371 drawn bytes of each of the 150 rows, skipping the rest of each 640-byte
    // screen row, in the order the hash was taken.
    for (int y = 0; y < 150; y++)
        drawn.insert(drawn.end(), I_Screen() + y * 640, I_Screen() + y * 640 + 371);
    // On a mismatch the file's palette is scaled from 8 to 6 bits (255 >> 2 = 63), loaded into the
    // DAC and the screen is saved next to the sample for inspection.
    if (fnv1a(drawn) != ODD_STRIDE_HASH) {
        Bytes rgb6(768);
        for (int i = 0; i < 256; i++)
            rgb6[3 * i] = pal[i].r >> 2, rgb6[3 * i + 1] = pal[i].g >> 2, rgb6[3 * i + 2] = pal[i].b >> 2;
        I_SetDac(0, 256, rgb6.data());
        const std::string actual = sample("odd_stride.actual.png");
        I_SaveScreenshot(actual.c_str());
        ADD_FAILURE() << "pixels differ; the drawn picture is in " << actual;
    }
    // Every pixel right of column 370 in the picture's rows, and every row from 150 down, must
    // keep the 0xAB fill.
    for (int y = 0; y < 480; y++)
        for (int x = y < 150 ? 371 : 0; x < 640; x++)
            ASSERT_EQ(I_Screen()[y * 640 + x], 0xAB) << "drawn outside at " << x << "," << y;
}

TEST_F(GkitTest, RealMalformedPicturesAreRefused)
{
    // Each sample must be refused with its code and must draw nothing.
    const struct { const char *name; int code; } cases[] = {
        {"malformed/01r_00.pcx", PCX_ERR_SIZE},  // rows shorter than the width
        {"malformed/ossfuzz-4836216264589312.pcx", PCX_ERR_VERSION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(read_file(sample(c.name)).empty());
        int width = 0, height = 0, colours = 0;
        std::vector<RGB> pal(256);
        EXPECT_EQ(pcxgetinfo(sample(c.name).c_str(), &width, &height, &colours, pal.data()), c.code);
        pcxput(SET, 0, 0, sample(c.name).c_str());
        EXPECT_EQ(count_value(0), 640 * 480);
    }
}

}  // namespace
