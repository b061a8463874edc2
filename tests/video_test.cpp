// The video card: modes, the DAC, blanking, and screenshots (PCX read back
// with the graphics kit's reader, PNG with a reader of its stored blocks).
#include <stdint.h>

#include <string>
#include <vector>

#include "i_frame.h"
#include "pcx.h"
#include "run_program.h"
#include "test_pc.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Filled by read_pcx or read_png. A failed read leaves it empty with a width of 0, so comparisons
// against expected bytes fail rather than crash.
struct Picture {
    int width = 0, height = 0;
    Bytes pixels;  // indices (PCX) or RGB triples (PNG)
    Bytes palette; // PCX only: 768 bytes, 8-bit
};

// Row callback for PCX_DecodeRows. It copies one decoded row into place at y * width and returns 1
// for every row. pixels must already hold width * height bytes, as read_pcx arranges before
// decoding.
int keep_row(int y, const unsigned char *pixels, int count, void *context)
{
    Picture *p = (Picture *)context;
    std::copy(pixels, pixels + count, p->pixels.begin() + (size_t)y * p->width);
    return 1;
}

// Returns an empty Picture if the file will not open. The pixel buffer is sized before
// PCX_DecodeRows runs, because keep_row writes into it by offset. The 256 palette entries are
// copied out as 768 bytes exactly as read.
Picture read_pcx(const std::string &path)
{
    Picture p;
    PcxFile pcx;
    if (PCX_Open(path.c_str(), &pcx) != 1)
        return p;
    p.width = pcx.width;
    p.height = pcx.height;
    p.pixels.assign((size_t)p.width * p.height, 0);
    EXPECT_EQ(pcx.bits, 8);
    EXPECT_EQ(PCX_DecodeRows(&pcx, keep_row, &p), p.height);
    if (pcx.has_palette) {
        RGB pal[256];
        PCX_ReadPalette(&pcx, pal);
        p.palette.assign((unsigned char *)pal, (unsigned char *)pal + 768);
    }
    PCX_Close(&pcx);
    return p;
}

// Reads a big-endian 32-bit value, as PNG stores lengths and sizes. For example, bytes 00 00 02 80
// give 640.
uint32_t be32(const Bytes &b, size_t at)
{
    return (uint32_t)b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// Reads an 8-bit RGB PNG whose image data is stored (uncompressed) deflate
// blocks, as the PC writes them.
Picture read_png(const std::string &path)
{
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, which is never
    // checked. IHDR gives width and height and must say bit depth 8 and colour type 2 (RGB). The
    // data of every IDAT chunk is joined into one zlib stream.
    Picture p;
    Bytes file;
    std::string text = read_text_file(path);
    file.assign(text.begin(), text.end());
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || memcmp(file.data(), signature, 8))
        return p;
    Bytes zlib;
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t len = be32(file, at);
        std::string type(file.begin() + at + 4, file.begin() + at + 8);
        if (type == "IHDR") {
            p.width = be32(file, at + 8);
            p.height = be32(file, at + 12);
            EXPECT_EQ(file[at + 16], 8);
            EXPECT_EQ(file[at + 17], 2);
        } else if (type == "IDAT") {
            zlib.insert(zlib.end(), file.begin() + at + 8, file.begin() + at + 8 + len);
        }
        // The 12 covers the length, type and CRC fields around the chunk's data.
        at += 12 + len;
    }
    Bytes raw;
    // Skips the 2-byte zlib header. Each stored block has a header byte (bit 0 marks the last
    // block, bits 1–2 must be zero), a little-endian 16-bit length, and its ones' complement,
    // which is ignored. So the data starts 5 bytes in.
    for (size_t at = 2; at + 5 <= zlib.size();) {
        int final_block = zlib[at] & 1;
        EXPECT_EQ(zlib[at] & 6, 0) << "not a stored block";
        size_t n = zlib[at + 1] | zlib[at + 2] << 8;
        raw.insert(raw.end(), zlib.begin() + at + 5, zlib.begin() + at + 5 + n);
        at += 5 + n;
        if (final_block)
            break;
    }
    // Each row is one filter byte followed by 3 bytes a pixel, so a width of 640 gives 1921 bytes.
    // A total of any other size yields an empty Picture. The filter byte is dropped, not applied.
    size_t row = 1 + 3 * (size_t)p.width;
    if (raw.size() != row * p.height)
        return Picture();
    for (int y = 0; y < p.height; y++)
        p.pixels.insert(p.pixels.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
    return p;
}

// Turns a 6-bit DAC value into 8 bits by repeating its top bits in the low two. For example, 63
// becomes 252|3 = 255, 32 becomes 130, and 0 stays 0.
unsigned char widen(unsigned char v6)
{
    return (unsigned char)((v6 << 2) | (v6 >> 4));
}

// The PC stand-in's test pattern and DAC ramp.
unsigned char pattern(int x, int y)
{
    // Bands 40 pixels wide and 30 high: 16 columns times 16 rows cover indices 0 to 255. For
    // example, (639, 479) gives 15 + 16*15 = 255.
    return (unsigned char)(x / 40 + 16 * (y / 30));
}

// Red is i & 63, green is (i >> 2) & 63 and blue is 63 - (i & 63). For example, entry 200 gives 8,
// 50 and 55.
Bytes ramp_dac(void)
{
    Bytes dac(768);
    for (int i = 0; i < 256; i++) {
        dac[3 * i] = i & 63;
        dac[3 * i + 1] = (i >> 2) & 63;
        dac[3 * i + 2] = 63 - (i & 63);
    }
    return dac;
}

} // namespace

TEST(Video, ModesSetTheirSizeAndClearMemory)
{
    struct Case {
        int mode, width, height;
    } cases[] = {{I_MODE_SVGA640, 640, 480}, {I_MODE_MCGA, 320, 200}, {I_MODE_TEXT, 640, 480}};
    // Each case starts from the 640x480 mode with memory filled with 9. The whole new screen must
    // then read 0, text mode included, which reports 640x480.
    for (const Case &c : cases) {
        test_pc_reset(I_MODE_SVGA640);
        memset(I_Screen(), 9, 640 * 480);
        I_SetVideoMode(c.mode);
        EXPECT_EQ(I_GetVideoMode(), c.mode);
        EXPECT_EQ(I_ScreenWidth(), c.width);
        EXPECT_EQ(I_ScreenHeight(), c.height);
        EXPECT_EQ(std::count(I_Screen(), I_Screen() + c.width * c.height, 0),
                  c.width * c.height);
    }
}

TEST(Video, UnknownModeLeavesTheModeAsItWas)
{
    test_pc_reset(I_MODE_MCGA);
    I_Screen()[5] = 3;
    // A mode number that is not set up must change neither the mode nor screen memory.
    I_SetVideoMode(0x12);
    EXPECT_EQ(I_GetVideoMode(), I_MODE_MCGA);
    EXPECT_EQ(I_Screen()[5], 3);
}

TEST(Video, DacKeepsSixBitsAndIgnoresEntriesOutOfRange)
{
    test_pc_reset();
    unsigned char in[6] = {63, 64, 255, 1, 2, 3};
    // Components are kept to their low six bits: 64 & 63 = 0 and 255 & 63 = 63.
    I_SetDac(254, 2, in);
    unsigned char out[6];
    I_GetDac(254, 2, out);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{63, 0, 63, 1, 2, 3}));
    // Writing two entries from 255 keeps entry 255 and drops the one past the table.
    I_SetDac(255, 2, in); // the second entry would be 256
    I_GetDac(255, 1, out);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{63, 0, 63}));
}

TEST(Video, BlankedDisplayIsSavedBlackWithItsIndices)
{
    test_pc_reset();
    memset(I_Screen(), 5, 640 * 480);
    unsigned char white[3] = {63, 63, 63};
    I_SetDac(5, 1, white);
    // While blanked, the PCX keeps the indices 5 but has an all-zero palette, and the PNG is all
    // black. Once the display is back, 63 widens to 255, so the next PNG is all white.
    I_SetDisplayOn(0);
    EXPECT_EQ(video_display_on(), 0);
    std::string dir = make_temp_dir();
    ASSERT_EQ(I_SaveScreenshot((dir + "/b.pcx").c_str()), 0);
    ASSERT_EQ(I_SaveScreenshot((dir + "/b.png").c_str()), 0);
    I_SetDisplayOn(1);
    Picture pcx = read_pcx(dir + "/b.pcx");
    EXPECT_EQ(pcx.pixels, Bytes(640 * 480, 5));
    EXPECT_EQ(pcx.palette, Bytes(768, 0));
    Picture png = read_png(dir + "/b.png");
    EXPECT_EQ(png.pixels, Bytes(640 * 480 * 3, 0));
    ASSERT_EQ(I_SaveScreenshot((dir + "/w.png").c_str()), 0);
    EXPECT_EQ(read_png(dir + "/w.png").pixels, Bytes(640 * 480 * 3, 255));
    unlink((dir + "/b.pcx").c_str());
    unlink((dir + "/b.png").c_str());
    unlink((dir + "/w.png").c_str());
    rmdir(dir.c_str());
}

TEST(Video, Mode13ScreenshotHasItsOwnSizeAndTextModeIsBlack)
{
    test_pc_reset(I_MODE_MCGA);
    // Index 319 is the last pixel of the first row in the 320-wide mode.
    I_Screen()[319] = 200; // top right
    std::string dir = make_temp_dir();
    ASSERT_EQ(I_SaveScreenshot((dir + "/m.pcx").c_str()), 0);
    Picture p = read_pcx(dir + "/m.pcx");
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 200);
    EXPECT_EQ(p.pixels[319], 200);
    I_SetVideoMode(I_MODE_TEXT);
    I_Screen()[0] = 7;
    ASSERT_EQ(I_SaveScreenshot((dir + "/t.png").c_str()), 0);
    EXPECT_EQ(read_png(dir + "/t.png").pixels, Bytes(640 * 480 * 3, 0));
    // An extension other than .pcx or .png, and a path in a directory that does not exist, both
    // make I_SaveScreenshot return nonzero.
    EXPECT_NE(I_SaveScreenshot((dir + "/t.bmp").c_str()), 0);
    EXPECT_NE(I_SaveScreenshot("/nonexistent-dir/t.pcx"), 0);
    unlink((dir + "/m.pcx").c_str());
    unlink((dir + "/t.png").c_str());
    rmdir(dir.c_str());
}

TEST(Video, ScriptedScreenshotsShowTheScreenAndAreTraced)
{
    std::string dir = make_temp_dir();
    std::string script = dir + "/s.txt", trace = dir + "/trace.json";
    // Each script line is a retrace number and a command. Two screenshots are taken at retrace 2
    // and the program quits at retrace 4.
    write_text_file(script, "2 shot " + dir + "/screen.pcx\n"
                            "2 shot " + dir + "/screen.png\n"
                            "4 quit\n");
    ProgramRun run = run_program(KIVO_PC_STAND_IN,
                                 {"--headless", "--script", script, "--trace", trace});
    EXPECT_EQ(run.status, 0) << run.err;

    Picture pcx = read_pcx(dir + "/screen.pcx");
    ASSERT_EQ(pcx.width, 640);
    ASSERT_EQ(pcx.height, 480);
    Bytes expected_pixels, expected_rgb;
    Bytes dac = ramp_dac();
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            unsigned char c = pattern(x, y);
            expected_pixels.push_back(c);
            for (int k = 0; k < 3; k++)
                expected_rgb.push_back(widen(dac[3 * c + k]));
        }
    EXPECT_EQ(pcx.pixels, expected_pixels);
    Bytes expected_palette;
    for (unsigned char v : dac)
        expected_palette.push_back(widen(v));
    EXPECT_EQ(pcx.palette, expected_palette);

    Picture png = read_png(dir + "/screen.png");
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.pixels, expected_rgb);

    // The trace must match line for line, including the screenshot events with their file names
    // and the exit status.
    EXPECT_EQ(read_text_file(trace),
              "{\"retrace\":0,\"event\":\"set_vector\",\"vector\":9,\"bios\":false}\n"
              "{\"retrace\":0,\"event\":\"video_mode\",\"mode\":257}\n"
              "{\"retrace\":2,\"event\":\"screenshot\",\"file\":\"" + dir +
                  "/screen.pcx\",\"ok\":true}\n"
                  "{\"retrace\":2,\"event\":\"screenshot\",\"file\":\"" + dir +
                  "/screen.png\",\"ok\":true}\n"
                  "{\"retrace\":4,\"event\":\"quit\",\"reason\":\"script\"}\n"
                  "{\"retrace\":4,\"event\":\"exit\",\"status\":0}\n");
    for (const char *f : {"/s.txt", "/trace.json", "/screen.pcx", "/screen.png"})
        unlink((dir + f).c_str());
    rmdir(dir.c_str());
}

TEST(Video, ModesTheCardLacksAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        bool svga_mode_set;
    } cases[] = {
        {{}, true},
        {{"--no-svga"}, false},
        {{"--video-memory", "511"}, false},
        {{"--video-memory", "512"}, true},
        {{"--no-vga"}, true},
    };
    // Whether the card took the SVGA mode is read from the trace alone. Refusal is expected with
    // --no-svga or with 511 of video memory, acceptance with 512 or with --no-vga.
    for (const Case &c : cases) {
        std::string dir = make_temp_dir(), trace = dir + "/t.json", script = dir + "/s.txt";
        write_text_file(script, "1 quit\n");
        std::vector<std::string> args = {"--headless", "--trace", trace, "--script", script};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun run = run_program(KIVO_PC_STAND_IN, args);
        EXPECT_EQ(run.status, 0);
        bool set = read_text_file(trace).find("\"mode\":257") != std::string::npos;
        EXPECT_EQ(set, c.svga_mode_set) << (c.args.empty() ? "" : c.args[0]);
        unlink(trace.c_str());
        unlink(script.c_str());
        rmdir(dir.c_str());
    }
}

namespace {

// The boxes of what changed since the last look, in the order found.
std::vector<VideoBox> changed_boxes(int max = 16)
{
    // video_changed_boxes fills at most max boxes and returns how many, so resize trims the rest.
    // Each call takes the changes, so a second call without drawing comes back empty.
    std::vector<VideoBox> boxes(max);
    boxes.resize(video_changed_boxes(boxes.data(), max));
    return boxes;
}

bool covers(const std::vector<VideoBox> &boxes, int x, int y)
{
    return std::any_of(boxes.begin(), boxes.end(), [&](const VideoBox &b) {
        // Boxes are half-open: x from b.x up to but not including b.x + b.w.
        return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
    });
}

int area(const std::vector<VideoBox> &boxes)
{
    // Overlapping boxes are counted twice, which can only raise the sum checked against most_area.
    int sum = 0;
    for (const VideoBox &b : boxes)
        sum += b.w * b.h;
    return sum;
}

} // namespace

// What the window is given to show again: every pixel that changed, in
// small boxes where changes lie far apart, the whole screen after a new
// mode, blanking or a new palette.
TEST(Video, ChangedBoxesCoverEveryChangeAndLittleElse)
{
    struct Pixel {
        int x, y;
    };
    struct Case {
        const char *what;
        std::vector<Pixel> drawn;
        size_t boxes;
        int most_area;
    } cases[] = {
        {"nothing", {}, 0, 0},
        {"one pixel", {{100, 100}}, 1, 32 * 32},
        {"two heads far apart", {{10, 10}, {600, 450}}, 2, 2 * 32 * 32},
        {"a row of tiles in one box", {{0, 40}, {31, 40}, {32, 41}, {70, 40}}, 1, 3 * 32 * 32},
        {"the last, narrower tiles", {{639, 479}}, 1, 32 * 32},
    };
    for (const Case &c : cases) {
        test_pc_reset(I_MODE_SVGA640);
        // Drains the whole-screen box from the reset, so only the drawn pixels show afterwards.
        changed_boxes(); // the new mode: the whole screen
        for (const Pixel &p : c.drawn)
            I_Screen()[p.y * 640 + p.x] = 5;
        std::vector<VideoBox> boxes = changed_boxes();
        EXPECT_EQ(boxes.size(), c.boxes) << c.what;
        EXPECT_LE(area(boxes), c.most_area) << c.what;
        for (const Pixel &p : c.drawn)
            EXPECT_TRUE(covers(boxes, p.x, p.y)) << c.what << " at " << p.x << "," << p.y;
        for (const VideoBox &b : boxes) {
            EXPECT_GE(b.x, 0);
            EXPECT_GE(b.y, 0);
            EXPECT_LE(b.x + b.w, 640) << c.what;
            EXPECT_LE(b.y + b.h, 480) << c.what;
        }
        EXPECT_TRUE(changed_boxes().empty()) << c.what << ": shown once";
    }
}

TEST(Video, ChangedBoxesFollowRecolouredEntriesAndFallBackToTheWholeScreen)
{
    test_pc_reset(I_MODE_SVGA640);
    I_Screen()[200 * 640 + 300] = 10;
    I_Screen()[20 * 640 + 20] = 10;
    changed_boxes();
    unsigned char yellow[3] = {63, 63, 0};
    // Recolouring entry 10 must mark just the places drawn with index 10, giving two boxes here.
    I_SetDac(10, 1, yellow);
    std::vector<VideoBox> boxes = changed_boxes();
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(covers(boxes, 300, 200));
    EXPECT_TRUE(covers(boxes, 20, 20));

    // Past a few boxes, one around them all.
    for (int k = 0; k < 5; k++)
        I_Screen()[(40 + 64 * k) * 640 + 40 + 100 * k] = 7;
    // Five scattered changes with room for only three boxes must come back as a single box
    // covering all five.
    boxes = changed_boxes(3);
    ASSERT_EQ(boxes.size(), 1u);
    for (int k = 0; k < 5; k++)
        EXPECT_TRUE(covers(boxes, 40 + 100 * k, 40 + 64 * k));

    struct Whole {
        const char *what;
        void (*change)(void);
    } wholes[] = {
        {"a new palette", [] {
             Bytes dac(768, 20);
             I_SetDac(0, 256, dac.data());
         }},
        {"blanking", [] { I_SetDisplayOn(0); }},
        {"the 320x200 mode", [] { I_SetVideoMode(I_MODE_MCGA); }},
    };
    for (const Whole &w : wholes) {
        w.change();
        boxes = changed_boxes();
        ASSERT_EQ(boxes.size(), 1u) << w.what;
        EXPECT_EQ(boxes[0].x, 0);
        EXPECT_EQ(boxes[0].y, 0);
        // Width and height are read after the change, so the mode case expects 320x200.
        EXPECT_EQ(boxes[0].w, I_ScreenWidth()) << w.what;
        EXPECT_EQ(boxes[0].h, I_ScreenHeight()) << w.what;
    }
}
