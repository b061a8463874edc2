// The game's data files as committed in data/: the font sheet, the title
// picture, the play screen with its digit pieces, the intro animation, the
// ten sound effects, the sound card record and the icons, each held to what
// the game and the desktop need of it.
#include "gkit.h"
#include "layout.h"
#include "test_pc.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// Reads the whole file from KIVO_DATA_DIR in binary mode; a file that cannot be opened yields an
// empty vector, which the callers' size checks then reject.
Bytes read_file(const std::string &name)
{
    std::ifstream in(std::string(KIVO_DATA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian 16-bit read, with no bounds check: the caller keeps at + 1 inside the buffer. For
// example, bytes 0x11, 0xAF give 0xAF11, the FLI magic.
unsigned u16(const Bytes &b, size_t at) { return b[at] | (b[at + 1] << 8); }
// Little-endian 32-bit read built from two u16 halves, low half first, so the four bytes from at
// must exist.
uint32_t u32(const Bytes &b, size_t at) { return u16(b, at) | ((uint32_t)u16(b, at + 2) << 16); }

struct Colour {
    int r, g, b;
};

double luminance(Colour c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// A picture as the game sees it: the graphics kit reads its header and
// palette (pcxgetinfo) and draws it into the headless 640x480 screen
// (pcxput), from where its pixels are read back.
struct Picture {
    // Stays false unless load_picture reaches its end, so every test asserts it before touching
    // pixels or palette.
    bool ok = false;
    int width = 0, height = 0;
    Bytes pixels;
    Colour palette[256];

    // Row-major lookup with no bounds check; callers keep x below width and y below height.
    int at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

Picture load_picture(const char *name)
{
    Picture pic;
    std::string path = std::string(KIVO_DATA_DIR) + "/" + name;
    // The raw bytes are read separately so the header fields can be checked directly, apart from
    // what the kit accepts.
    Bytes file = read_file(name);
    // The kit also takes other versions and packings; the game's files are
    // version 5, RLE, one plane of 8 bits.
    EXPECT_TRUE(file.size() > 128 && file[1] == 5 && file[2] == 1 && file[3] == 8 && file[65] == 1) << name;
    int width = 0, height = 0, colours = 0;
    RGB pal[256];
    // Fills size, colour count and palette from the file without drawing it.
    int result = pcxgetinfo(path.c_str(), &width, &height, &colours, pal);
    EXPECT_EQ(result, PCX_OK) << name;
    EXPECT_EQ(colours, 256) << name;
    // A failed or oversized picture is returned with ok false, because the pixels are read back
    // from a 640x480 screen.
    if (result != PCX_OK || width > 640 || height > 480)
        return pic;
    // Called before every draw, so each load draws into the screen as set up for I_MODE_SVGA640.
    test_pc_reset(I_MODE_SVGA640);
    // Draws at the top-left corner; the getpoint loop below reads it back row by row, matching the
    // layout at() expects.
    pcxput(SET, 0, 0, path.c_str());
    pic.width = width;
    pic.height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pic.pixels.push_back((uint8_t)getpoint(x, y));
    // The palette comes from pcxgetinfo's values, not from anything on the screen.
    for (int i = 0; i < 256; i++)
        pic.palette[i] = Colour{pal[i].r, pal[i].g, pal[i].b};
    pic.ok = true;
    return pic;
}

// Six worms with four shades each: worm w owns 16+4w..19+4w, so worm 2 uses 24..27 and worm 5 uses
// 36..39.
bool is_worm_colour(int c) { return c >= 16 && c <= 39; }

// Colours used in a rectangle (both corners included).
std::set<int> colours_in(const Picture &pic, int x0, int y0, int x1, int y1)
{
    // Both corners are inclusive, so (0, 0, 1, 1) visits four pixels.
    std::set<int> used;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            used.insert(pic.at(x, y));
    return used;
}

// ---- the play screen --------------------------------------------------------

struct PieceRect {
    int x0, y0, x1, y1;
};

// Seven bars 25 pixels wide and 6 tall, stacked 6 pixels apart; piece 2 spans x 25..49 and y
// 36..41.
PieceRect horizontal_piece(int i) { return {25, 24 + 6 * i, 49, 29 + 6 * i}; }
// Seven bars 6 pixels wide and 23 tall, set 6 pixels apart; piece 3 spans x 79..84 and y 24..46.
PieceRect vertical_piece(int i) { return {61 + 6 * i, 24, 66 + 6 * i, 46}; }

class PlayScreen : public ::testing::Test {
protected:
    // Loaded once for the whole suite and shared through the static pointer. A failed load still
    // yields a Picture, so each test asserts ok first.
    static void SetUpTestSuite() { screen = new Picture(load_picture("data.003")); }
    static void TearDownTestSuite() { delete screen; }
    static Picture *screen;
};
Picture *PlayScreen::screen = nullptr;

TEST_F(PlayScreen, IsAFullScreenPicture)
{
    ASSERT_TRUE(screen->ok);
    EXPECT_EQ(screen->width, 640);
    EXPECT_EQ(screen->height, 480);
}

TEST_F(PlayScreen, OutsideTheFieldNothingIsFreeSpaceOrAWormColour)
{
    ASSERT_TRUE(screen->ok);
    int bad = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            // The field rectangle is inclusive; colours 7, 1 and the worm range are allowed only
            // inside it.
            bool in_field = x >= 10 && x <= 551 && y >= 10 && y <= 470;
            int c = screen->at(x, y);
            if (!in_field && (c == 7 || c == 1 || is_worm_colour(c))) {
                // Only the first five offenders are reported, but every one is counted, so the
                // final check still fails on any.
                if (bad++ < 5)
                    ADD_FAILURE() << "colour " << c << " at (" << x << ", " << y << ")";
            }
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(PlayScreen, EachPieceIsABarInItsWormsColours)
{
    ASSERT_TRUE(screen->ok);
    // Both orientations and seven pieces each: pieces 0..5 belong to worms 0..5, and piece 6 is
    // the unlit one.
    for (int vertical = 0; vertical < 2; vertical++)
        for (int k = 0; k < 7; k++) {
            PieceRect r = vertical ? vertical_piece(k) : horizontal_piece(k);
            int lit = 0;
            for (int y = r.y0; y <= r.y1; y++)
                for (int x = r.x0; x <= r.x1; x++) {
                    int c = screen->at(x, y);
                    // Colour 7 is treated as transparent and left out of both the colour check and
                    // the lit count.
                    if (c == 7)
                        continue;
                    lit++;
                    // Piece k may use only worm k's four shades; for k = 3 that is 28..31.
                    if (k < 6)
                        EXPECT_TRUE(c >= 16 + 4 * k && c <= 19 + 4 * k)
                            << "piece " << k << " colour " << c << " at (" << x << ", " << y << ")";
                    else
                        EXPECT_TRUE(!is_worm_colour(c) && c != 1)
                            << "unlit piece colour " << c << " at (" << x << ", " << y << ")";
                }
            // More than half the bar must be drawn: a horizontal piece is 25x6 = 150, so more than
            // 75 pixels; a vertical piece is 6x23 = 138, so more than 69.
            int area = (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
            EXPECT_GT(lit, area / 2) << (vertical ? "vertical" : "horizontal") << " piece " << k;
            // Bevelled ends: the corners are transparent so crossing bars join cleanly.
            EXPECT_EQ(screen->at(r.x0, r.y0), 7);
            EXPECT_EQ(screen->at(r.x1, r.y1), 7);
        }
}

TEST_F(PlayScreen, PaletteGivesTheFieldGapAndWormColoursTheirRoles)
{
    ASSERT_TRUE(screen->ok);
    const Colour *pal = screen->palette;
    // Palette channels here are on the 0..255 scale, so 40 is a dark colour and 8 a near match.
    EXPECT_LT(luminance(pal[7]), 40) << "the field is dark";
    EXPECT_LT(std::abs(luminance(pal[1]) - luminance(pal[7])), 8) << "gaps look like the field";
    // Worm w's block: four different shades of one dominant hue, all clear of the field.
    const int hue[6][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    // Row w of hue marks the channels that must dominate: worm 0 red, 1 blue, 2 green, 3
    // red+green, 4 red+blue, 5 green+blue.
    for (int w = 0; w < 6; w++) {
        // The set drops repeated RGB triples, so its size reaches 4 only when all four shades
        // differ.
        std::set<std::vector<int>> shades;
        for (int k = 0; k < 4; k++) {
            Colour c = pal[16 + 4 * w + k];
            shades.insert({c.r, c.g, c.b});
        }
        EXPECT_EQ(shades.size(), 4u) << "worm " << w << " shimmers only with four distinct shades";
        // WORM_COLOURS from layout.h gives each worm's trail colour index, and its channels are
        // tested against that worm's hue row.
        Colour c = pal[WORM_COLOURS[w]];
        int channel[3] = {c.r, c.g, c.b};
        // Example: a trail of (200, 40, 30) for worm 0 gives weakest_on 200 and strongest_off 40,
        // and 200 > 100 passes.
        int strongest_off = 0, weakest_on = 255;
        for (int i = 0; i < 3; i++) {
            if (hue[w][i])
                weakest_on = std::min(weakest_on, channel[i]);
            else
                strongest_off = std::max(strongest_off, channel[i]);
        }
        EXPECT_GT(weakest_on, strongest_off + 60) << "trail colour of worm " << w;
        EXPECT_GT(luminance(c), luminance(pal[7]) + 40) << "trail of worm " << w << " stands out";
    }
}

TEST_F(PlayScreen, ScoreRowsAreDarkBehindTheDigits)
{
    ASSERT_TRUE(screen->ok);
    // The digits take the middle of each 74-pixel row; the backdrop there must be
    // darker than the lit segments so the numbers read well.
    for (int w = 0; w < 6; w++) {
        // The first shade of the worm's block is the reference brightness the backdrop must stay
        // 30 below.
        double lit = luminance(screen->palette[16 + 4 * w]);
        // Row w covers x 564..631 and y 74w+16..74w+71, so row 1 is y 90..145; each colour used
        // there is checked.
        for (int c : colours_in(*screen, 564, 74 * w + 16, 631, 74 * w + 71))
            EXPECT_LT(luminance(screen->palette[c]) + 30, lit) << "row " << w << " colour " << c;
    }
}

// ---- the title picture and the font ------------------------------------------

class TitleScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Both pictures are loaded once per suite. The font test measures glyph colours with the
        // title's palette, not the font sheet's.
        title = new Picture(load_picture("data.002"));
        font = new Picture(load_picture("data.001"));
    }
    static void TearDownTestSuite()
    {
        delete title;
        delete font;
    }
    static Picture *title;
    static Picture *font;
};
Picture *TitleScreen::title = nullptr;
Picture *TitleScreen::font = nullptr;

TEST_F(TitleScreen, MessageAreaAndKeyNameBandAreBlack)
{
    ASSERT_TRUE(title->ok);
    EXPECT_EQ(title->width, 640);
    EXPECT_EQ(title->height, 480);
    EXPECT_EQ(colours_in(*title, 0, MESS_TOP, 639, 479), std::set<int>{0});
    // The band runs from the top of the KEYL_Y line to the last glyph row of the KEYR_Y line,
    // inclusive.
    EXPECT_EQ(colours_in(*title, 0, KEYL_Y, 639, KEYR_Y + GLYPH_SIZE - 1), std::set<int>{0});
    Colour black = title->palette[0];
    EXPECT_EQ(black.r + black.g + black.b, 0);
    // 8 is the menu cursor and 10 the pulsing worm cursor: artwork in them would flash along.
    std::set<int> used = colours_in(*title, 0, 0, 639, 479);
    EXPECT_EQ(used.count(8), 0u);
    EXPECT_EQ(used.count(10), 0u);
}

TEST_F(TitleScreen, WormPicturesTakeTheWormsColourOnlyFromTheFirstBlock)
{
    ASSERT_TRUE(title->ok);
    // The enabled worm picture sits at WORM_X0 and the disabled one at OFF_WORM_X; both are WORM_W
    // x WORM_H from WORM_Y.
    const int places[2] = {WORM_X0, OFF_WORM_X};
    for (int picture = 0; picture < 2; picture++) {
        int x0 = places[picture];
        int worm_pixels = 0;
        for (int y = WORM_Y; y < WORM_Y + WORM_H; y++)
            for (int x = x0; x < x0 + WORM_W; x++) {
                int c = title->at(x, y);
                // Colours 20..39 belong to the other worms' blocks, so only the first block,
                // 16..19, may appear.
                EXPECT_FALSE(c >= 20 && c <= 39) << "colour " << c << " at (" << x << ", " << y << ")";
                worm_pixels += c >= 16 && c <= 19;
            }
        // The enabled picture needs more than 400 pixels from the first block and the disabled one
        // more than 100.
        EXPECT_GT(worm_pixels, picture == 0 ? 400 : 100) << (picture ? "disabled" : "enabled") << " picture";
    }
}

TEST_F(TitleScreen, SharesTheWormColoursWithThePlayScreen)
{
    // Loads its own copy of the play screen. Redrawing the headless screen does not touch the
    // title, whose pixels were already copied out.
    Picture screen = load_picture("data.003");
    ASSERT_TRUE(title->ok && screen.ok);
    for (int c = 16; c <= 39; c++) {
        EXPECT_EQ(title->palette[c].r, screen.palette[c].r) << c;
        EXPECT_EQ(title->palette[c].g, screen.palette[c].g) << c;
        EXPECT_EQ(title->palette[c].b, screen.palette[c].b) << c;
    }
    EXPECT_GT(luminance(title->palette[8]), 120) << "the menu cursor is a clear highlight";
}

TEST_F(TitleScreen, FontSheetHoldsEveryGlyphInReadableColours)
{
    ASSERT_TRUE(font->ok);
    ASSERT_GE(font->width, 640);
    ASSERT_GE(font->height, 48);
    for (int code = 32; code <= 122; code++) {
        // 16x16 cells, 40 per row, starting at code 32: 'A' (65) is cell 33 at x 528, y 0, and 'z'
        // (122) is cell 90 at x 160, y 32. That is why the sheet needs 640x48.
        int cx = 16 * ((code - 32) % 40), cy = 16 * ((code - 32) / 40);
        int ink = 0;
        for (int y = cy; y < cy + 16; y++)
            for (int x = cx; x < cx + 16; x++) {
                int c = font->at(x, y);
                // Colour 0 is the background and does not count as ink.
                if (c == 0)
                    continue;
                ink++;
                EXPECT_TRUE(c != 8 && c != 10 && !is_worm_colour(c) && c != 1 && c != 7)
                    << "glyph " << code << " uses colour " << c;
                EXPECT_GT(luminance(title->palette[c]), 30) << "colour " << c << " on black";
            }
        // The space glyph must be empty; every other glyph needs more than four ink pixels.
        if (code == ' ')
            EXPECT_EQ(ink, 0);
        else
            EXPECT_GT(ink, 4) << "glyph " << (char)code;
    }
    // Upper and lower case differ: the sheet really has both.
    for (char upper = 'A'; upper <= 'Z'; upper++) {
        // Cell indices are code minus 32, so b is simply the upper-case code: 'A' compares cell 33
        // with cell 65, which is at x 400, y 16.
        int a = upper - 32, b = (upper + 32) - 32; // cells of the upper and lower case letter
        bool same = true;
        // Both loops stop at the first differing pixel, so same stays true only if the two cells
        // match in every pixel.
        for (int y = 0; y < 16 && same; y++)
            for (int x = 0; x < 16 && same; x++)
                same = font->at(16 * (a % 40) + x, 16 * (a / 40) + y) ==
                       font->at(16 * (b % 40) + x, 16 * (b / 40) + y);
        EXPECT_FALSE(same) << upper;
    }
}

// ---- the intro --------------------------------------------------------------

// Walks and decodes an FLI file, checking every size and packet against the
// frame and the 320x200 screen.
struct Fli {
    // Empty when the walk reached the end; otherwise it names the first bad structure and the
    // frame it was found in.
    std::string error;
    int frames = 0, speed = 0;
    // Holds frames + 1 entries because the ring frame is walked as well; pictures and palettes
    // follow the same indexing.
    std::vector<std::vector<int>> chunk_types; // per frame, ring frame included
    std::vector<Bytes> pictures;               // after each frame
    std::vector<std::vector<Colour>> palettes;
};

Fli decode_fli(const Bytes &file)
{
    Fli fli;
    // The 128-byte header holds the file size at 0, the magic at 4, the frame count at 6, width
    // and height at 8 and 10, depth at 12 and speed at 16.
    if (file.size() < 128 || u16(file, 4) != 0xAF11 || u32(file, 0) != file.size() || u16(file, 8) != 320 ||
        u16(file, 10) != 200 || u16(file, 12) != 8) {
        fli.error = "header";
        return fli;
    }
    fli.frames = u16(file, 6);
    fli.speed = u16(file, 16);
    // One screen persists across frames so each delta applies on top of the previous picture; a
    // copy is stored after every frame.
    Bytes screen(320 * 200);
    // The palette starts all black on the 0..63 scale, and colour chunks overwrite only the
    // entries they name.
    std::vector<Colour> pal(256, Colour{0, 0, 0});
    size_t pos = 128;
    // The loop runs to frames inclusive, reading the extra ring frame that leads from the last
    // picture back to the first.
    for (int f = 0; f <= fli.frames; f++) {
        // Each frame has a 16-byte header: its size at 0, magic 0xF1FA at 4 and chunk count at 6.
        // A size under 16 or one running past the file is rejected.
        if (pos + 16 > file.size() || u16(file, pos + 4) != 0xF1FA || u32(file, pos) < 16 ||
            pos + u32(file, pos) > file.size()) {
            fli.error = "frame " + std::to_string(f);
            return fli;
        }
        size_t frame_end = pos + u32(file, pos), c = pos + 16;
        std::vector<int> types;
        for (unsigned n = u16(file, pos + 6); n > 0; n--) {
            // Each chunk has a 6-byte header, size then type, and must fit inside its frame.
            if (c + 6 > frame_end || u32(file, c) < 6 || c + u32(file, c) > frame_end) {
                fli.error = "chunk size in frame " + std::to_string(f);
                return fli;
            }
            size_t end = c + u32(file, c), p = c + 6;
            int type = u16(file, c + 4);
            types.push_back(type);
            // The returns below use the comma operator: fail records the message, then the partly
            // filled fli is returned.
            auto fail = [&](const char *what) { fli.error = std::string(what) + " in frame " + std::to_string(f); };
            // Type 11 is a colour chunk: a packet-count word, then packets of skip byte, count
            // byte and count RGB triples.
            if (type == 11) {
                unsigned index = 0;
                for (unsigned packets = u16(file, p), k = 0; k < packets; k++) {
                    // A count byte of 0 means 256, so skip 0 with count 0 sets every entry from
                    // index 0.
                    unsigned skip = file[p + 2], count = file[p + 3] ? file[p + 3] : 256;
                    index += skip;
                    if (index + count > 256 || p + 4 + 3 * count > end)
                        return fail("colour packet"), fli;
                    for (unsigned i = 0; i < count; i++, index++) {
                        const uint8_t *rgb = &file[p + 4 + 3 * i];
                        if (rgb[0] > 63 || rgb[1] > 63 || rgb[2] > 63)
                            return fail("colour above 63"), fli;
                        pal[index] = Colour{rgb[0], rgb[1], rgb[2]};
                    }
                    // p stays two bytes behind the current packet because of the leading count
                    // word, so the next packet header is again at p + 2.
                    p += 2 + 3 * count;
                }
            } else if (type == 15) {
                // Type 15 fills all 200 lines. A positive signed count n repeats the next byte n
                // times; a negative one copies -n literal bytes. For example, 5 then 9 gives five
                // pixels of 9 and advances p by 2.
                for (int y = 0; y < 200; y++) {
                    size_t x = 0;
                    p++; // packet count, not needed: lines are filled to their width
                    while (x < 320) {
                        if (p + 1 >= end)
                            return fail("byte run past the chunk"), fli;
                        int n = (int8_t)file[p];
                        size_t len = n > 0 ? n : -n;
                        // A zero count would not advance x, so it is rejected along with runs past
                        // the line or past the chunk.
                        if (n == 0 || x + len > 320 || (n < 0 && p + 1 + len > end))
                            return fail("byte run"), fli;
                        for (size_t i = 0; i < len; i++)
                            screen[y * 320 + x + i] = n > 0 ? file[p + 1] : file[p + 1 + i];
                        p += n > 0 ? 2 : 1 + len;
                        x += len;
                    }
                }
            } else if (type == 12) {
                // Type 12 gives the first line and the line count, then for each line a
                // packet-count byte and packets of column skip and signed count.
                unsigned first = u16(file, p), lines = u16(file, p + 2);
                p += 4;
                if (first + lines > 200)
                    return fail("line delta rows"), fli;
                for (unsigned y = first; y < first + lines; y++) {
                    if (p >= end)
                        return fail("line delta past the chunk"), fli;
                    size_t x = 0;
                    for (unsigned packets = file[p++]; packets > 0; packets--) {
                        if (p + 2 > end)
                            return fail("line delta packet"), fli;
                        // Here the sign sense is the opposite of byte run: positive copies n
                        // literal bytes and negative repeats one byte. Skip 10, count -3, value 4
                        // sets x+10..x+12 to 4.
                        x += file[p];
                        int n = (int8_t)file[p + 1];
                        size_t len = n > 0 ? n : -n;
                        if (x + len > 320 || p + 2 + (n > 0 ? len : 1) > end)
                            return fail("line delta packet"), fli;
                        for (size_t i = 0; i < len; i++)
                            screen[y * 320 + x + i] = n > 0 ? file[p + 2 + i] : file[p + 2];
                        p += 2 + (n > 0 ? len : 1);
                        x += len;
                    }
                }
            }
            // Chunk types other than 11, 12 and 15 are skipped by their size but still recorded in
            // types.
            c = end;
        }
        fli.chunk_types.push_back(types);
        fli.pictures.push_back(screen);
        fli.palettes.push_back(pal);
        pos = frame_end;
    }
    // After the ring frame the file must end exactly.
    if (pos != file.size())
        fli.error = "bytes after the ring frame";
    return fli;
}

class Intro : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fli = new Fli(decode_fli(read_file("data.004"))); }
    static void TearDownTestSuite() { delete fli; }
    static Fli *fli;
};
Fli *Intro::fli = nullptr;

TEST_F(Intro, IsAWellFormedFliOfAFewSeconds)
{
    ASSERT_EQ(fli->error, "");
    EXPECT_GE(fli->frames, 20);
    EXPECT_GT(fli->speed, 0);
    // speed counts 1/70 s ticks per frame, as the 70s in these bounds take it; 30 frames at speed
    // 5 is 150 ticks, about 2.1 s.
    EXPECT_LE(fli->frames * fli->speed, 5 * 70) << "plays at most five seconds";
    EXPECT_GE(fli->frames * fli->speed, 2 * 70) << "plays a few seconds";
    EXPECT_LE(read_file("data.004").size(), 200000u);
}

TEST_F(Intro, UsesColourAndByteRunFirstAndLineDeltasAfter)
{
    ASSERT_EQ(fli->error, "");
    // The first frame must be exactly a colour chunk then a byte run; later frames may hold only
    // colour and line-delta chunks.
    EXPECT_EQ(fli->chunk_types.front(), (std::vector<int>{11, 15}));
    for (size_t f = 1; f < fli->chunk_types.size(); f++)
        for (int type : fli->chunk_types[f])
            EXPECT_TRUE(type == 11 || type == 12) << "chunk " << type << " in frame " << f;
}

TEST_F(Intro, MovesAndEndsOnAColourfulPictureAndRingsBackToTheStart)
{
    ASSERT_EQ(fli->error, "");
    size_t changing = 0;
    // Compares frames 1..frames-1 with the frame before them, leaving out the ring frame at index
    // frames.
    for (int f = 1; f < fli->frames; f++)
        changing += fli->pictures[f] != fli->pictures[f - 1];
    EXPECT_GT(changing, (size_t)fli->frames / 2) << "the picture moves";
    // The last real frame is at index frames - 1, since pictures also holds the ring frame.
    const Bytes &last = fli->pictures[fli->frames - 1];
    std::set<int> bright;
    // Threshold 20 is on the FLI palette's 0..63 scale.
    for (uint8_t c : last)
        if (luminance(fli->palettes[fli->frames - 1][c]) > 20)
            bright.insert(c);
    EXPECT_GT(bright.size(), 16u) << "the held last frame is a finished picture";
    // pictures.back() is the state after the ring frame and front() the state after frame 1, so
    // the loop closes only if they match.
    EXPECT_EQ(fli->pictures.back(), fli->pictures.front()) << "the ring frame leads back to frame 1";
}

// ---- the sounds -------------------------------------------------------------

const char *const sound_files[] = {"speeding.WAV", "dieing.wav",    "ah-y-bas.wav", "g_red.wav",
                                   "g_blue.wav",   "g_green.wav",   "g_yellow.wav", "g_purple.wav",
                                   "g_cyan.wav",   "winning.wav"};

// Loudness of the parts that sound: RMS over the 50 ms windows within 20 dB of the loudest.
double active_rms(const Bytes &samples, unsigned rate)
{
    // 50 ms windows: 22050 Hz gives 1102 samples and 11025 Hz gives 551; the last window may be
    // shorter.
    size_t window = rate / 20;
    std::vector<double> levels;
    for (size_t start = 0; start < samples.size(); start += window) {
        size_t end = std::min(samples.size(), start + window);
        double sum = 0;
        for (size_t i = start; i < end; i++)
            sum += std::pow((samples[i] - 128) / 127.0, 2);
        levels.push_back(std::sqrt(sum / (end - start)));
    }
    // A tenth of the loudest window's RMS is 20 dB below it; only windows at or above that enter
    // the final RMS.
    double top = *std::max_element(levels.begin(), levels.end()), sum = 0;
    int n = 0;
    for (double v : levels)
        if (v >= top * 0.1)
            sum += v * v, n++;
    return std::sqrt(sum / n);
}

TEST(Sounds, AreCanonicalEightBitMonoWaves)
{
    for (const char *name : sound_files) {
        SCOPED_TRACE(name);
        Bytes f = read_file(name);
        // Needs at least one sample beyond the fixed 44-byte header, so every header read below
        // stays in range.
        ASSERT_GE(f.size(), 45u);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
        EXPECT_EQ(u32(f, 4), f.size() - 8);
        EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32(f, 16), 16u);
        EXPECT_EQ(u16(f, 20), 1u);
        EXPECT_EQ(u16(f, 22), 1u);
        unsigned rate = u32(f, 24);
        EXPECT_TRUE(rate == 11025 || rate == 22050) << rate;
        // One byte per sample and one channel make the byte rate equal to the sample rate and the
        // block align 1.
        EXPECT_EQ(u32(f, 28), rate);
        EXPECT_EQ(u16(f, 32), 1u);
        EXPECT_EQ(u16(f, 34), 8u);
        EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
        // The data chunk must sit right at byte 36 and run to the end of the file, with no extra
        // chunks.
        EXPECT_EQ(u32(f, 40), f.size() - 44) << "the data chunk is the whole rest of the file";
        EXPECT_LT(u32(f, 40), 65536u);
    }
}

TEST(Sounds, NoneClipsAndAllAreAboutEquallyLoud)
{
    std::vector<double> loudness;
    for (const char *name : sound_files) {
        Bytes f = read_file(name);
        ASSERT_GT(f.size(), 44u) << name;
        Bytes samples(f.begin() + 44, f.end());
        auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        // A sample at 0 or 255 counts as clipped; the sample range must also exceed 100.
        EXPECT_GT(*low, 0) << name << " clips";
        EXPECT_LT(*high, 255) << name << " clips";
        EXPECT_GT(*high - *low, 100) << name << " is too quiet";
        // 20·log10 turns the active RMS into dB, so an RMS of 0.2 is about -14 dB, and the spread
        // across all ten sounds must stay under 4 dB.
        loudness.push_back(20 * std::log10(active_rms(samples, u32(f, 24))));
    }
    auto [quiet, loud] = std::minmax_element(loudness.begin(), loudness.end());
    EXPECT_LT(*loud - *quiet, 4.0) << "loudness spread in dB";
}

TEST(SoundSetup, IsTheEightByteCardRecord)
{
    Bytes cfg = read_file("SOUND.CFG");
    // Exactly eight bytes: card, flags, port word, IRQ, DMA and rate word, both words
    // little-endian.
    ASSERT_EQ(cfg.size(), 8u);
    EXPECT_EQ(cfg[0], 1) << "card";
    EXPECT_EQ(cfg[1], 0) << "flags";
    EXPECT_EQ(u16(cfg, 2), 0x220u) << "port";
    EXPECT_EQ(cfg[4], 5) << "IRQ";
    EXPECT_EQ(cfg[5], 1) << "DMA";
    EXPECT_EQ(u16(cfg, 6), 22050u) << "rate";
}

} // namespace

// ------------------------------------------------- the generator's restatements

// The words of the Python literal assigned to `name` in the generator's
// file (numbers, True, False), space-separated; "" when there is none.
static std::string generator_literal(const std::string &file, const std::string &name)
{
    // The generator's scripts are found relative to the data directory, under ../tools/kivogen.
    std::ifstream in(std::string(KIVO_DATA_DIR) + "/../tools/kivogen/" + file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a line that starts with the name followed by " = " matches, and the first such line is
    // taken.
    size_t at = text.find("\n" + name + " = ");
    if (at == std::string::npos)
        return "";
    // The literal runs to the end of its line, or to its closing bracket.
    size_t end = at + 1, depth = 0;
    // depth counts open brackets, so a list spread over several lines is taken whole, and only a
    // newline at depth 0 ends it.
    for (; end < text.size(); end++) {
        char c = text[end];
        if (c == '(' || c == '[')
            depth++;
        else if (c == ')' || c == ']')
            depth--;
        else if (c == '\n' && depth == 0)
            break;
    }
    // Skips the leading newline, the name and " = ", so the literal starts right after the equals
    // sign and its space.
    std::string literal = text.substr(at + name.size() + 4, end - at - name.size() - 4);
    std::string words;
    // Keeps only decimal digit runs and True or False, so brackets, commas, signs and names drop
    // out: "[(1, 2), (3, 4)]" gives "1 2 3 4".
    std::regex word("[0-9]+|True|False");
    for (auto it = std::sregex_iterator(literal.begin(), literal.end(), word);
         it != std::sregex_iterator(); ++it)
        words += (words.empty() ? "" : " ") + it->str();
    return words;
}

template <typename T> static std::string joined(const T *values, int count)
{
    std::ostringstream out;
    for (int i = 0; i < count; i++)
        out << (i ? " " : "") << values[i];
    return out.str();
}

TEST(Generator, RestatesTheGamesColoursLayoutAndDigits)
{
    // Each game value from layout.h is turned into the same word string generator_literal makes,
    // then compared.
    const int field[4] = {FIELD_LEFT, FIELD_TOP, FIELD_RIGHT, FIELD_BOTTOM};
    const int worm_size[2] = {WORM_W, WORM_H};
    const int key_rows[2] = {KEYL_Y, KEYR_Y};
    const int glyph_codes[2] = {FIRST_GLYPH, LAST_GLYPH};
    // Places as the generator writes them: (is vertical, x, y).
    std::string places;
    for (const segment_place &p : SEGMENT_PLACES)
        places += std::string(places.empty() ? "" : " ") + (p.horizontal ? "False " : "True ") +
                  std::to_string(p.x) + " " + std::to_string(p.y);
    // Digits as the generator writes them: "1110111" for each.
    std::string digit_words;
    // Each digit becomes one word of 0 and 1 characters, one per segment in SEGMENT order.
    for (const auto &lit : DIGIT_SEGMENTS) {
        digit_words += digit_words.empty() ? "" : " ";
        for (int s : lit)
            digit_words += (char)('0' + s);
    }
    struct Case {
        const char *file, *name;
        std::string game;
    } cases[] = {
        {"intro.py", "TRAIL_COLOURS", joined(WORM_COLOURS, 6)},
        {"playscreen.py", "FIELD_RECT", joined(field, 4)},
        {"playscreen.py", "ROW_HEIGHT", std::to_string(SCORE_ROW_HEIGHT)},
        {"preview.py", "SEGMENT_PLACES", places},
        {"preview.py", "DIGIT_SEGMENTS", digit_words},
        {"title.py", "CARD_X0", std::to_string(WORM_X0)},
        {"title.py", "CARD_STEP", std::to_string(WORM_STEP)},
        {"title.py", "CARD_W, CARD_H", joined(worm_size, 2)},
        {"title.py", "CARD_Y", std::to_string(WORM_Y)},
        {"title.py", "KEY_ROWS", joined(key_rows, 2)},
        {"title.py", "MESSAGE_TOP", std::to_string(MESS_TOP)},
        {"font.py", "CELL", std::to_string(GLYPH_SIZE)},
        {"font.py", "FIRST, LAST", joined(glyph_codes, 2)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(generator_literal(c.file, c.name), c.game) << c.file << ": " << c.name;
}

// The window icon as SDL reads it, and the desktop icon: a clear background
// around a rounded tile, drawn alike at both sizes.
TEST(Icon, WindowIconHasAClearCornerAndAnOpaqueMiddle)
{
    SDL_Surface *loaded = SDL_LoadBMP((std::string(KIVO_DATA_DIR) + "/icon.bmp").c_str());
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    // Converting to ARGB8888 puts alpha in the top 8 bits of each 32-bit pixel, whatever format
    // the BMP had.
    SDL_Surface *icon = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->w, 64);
    EXPECT_EQ(icon->h, 64);
    auto alpha = [&](int x, int y) {
        // Rows start at multiples of pitch, which may exceed 4·w, so the row is found in bytes
        // before indexing pixels.
        return ((uint32_t *)((char *)icon->pixels + y * icon->pitch))[x] >> 24;
    };
    EXPECT_EQ(alpha(0, 0), 0u);
    EXPECT_EQ(alpha(63, 63), 0u);
    EXPECT_EQ(alpha(32, 32), 255u);
    SDL_FreeSurface(icon);
}

TEST(Icon, DesktopIconIsA128PixelPngWithAlpha)
{
    Bytes png = read_file("icon.png");
    // The 8-byte signature, IHDR length and type, width, height, bit depth and colour type reach
    // byte 25, which this size covers.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    auto big_endian = [&](size_t at) {
        // PNG integers are big-endian, unlike the little-endian u16 and u32 used for the game's
        // own files.
        return (uint32_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    };
    EXPECT_EQ(big_endian(16), 128u);
    EXPECT_EQ(big_endian(20), 128u);
    EXPECT_EQ(png[24], 8); // bits per channel
    EXPECT_EQ(png[25], 6); // RGBA
}
