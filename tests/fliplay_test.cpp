// The FLI player: chunk decoding, header/frame/chunk errors, real files
// made by other programs (good and fuzzed), frame timing and the screen it
// needs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fli_fixture.h"
#include "fliplay.h"
#include "i_keyboard.h"
#include "i_timer.h"
#include "i_video.h"
#include "named_pipe.h"
#include "test_pc.h"

namespace {

const int W = 320;
const int H = 200;
const std::string SAMPLES = std::string(KIVO_FIXTURES_DIR) + "/samples/";
const std::string GOLDEN = std::string(KIVO_FIXTURES_DIR) + "/fliplay/";

class FliPlay : public testing::Test {
protected:
    void SetUp() override
    {
        test_pc_reset(I_MODE_MCGA);
    }
};

int play(const Bytes &file)
{
    return fli_once(write_fixture("play.fli", file).c_str());
}

Bytes screen()
{
    return Bytes(I_Screen(), I_Screen() + W * H);
}

Bytes dac()
{
    Bytes d(768);
    I_GetDac(0, 256, d.data());
    return d;
}

Bytes solid_screen(unsigned char value)
{
    return Bytes(W * H, value);
}

void set_pixels(Bytes &s, int x, int y, const Bytes &values)
{
    for (size_t i = 0; i < values.size(); i++)
        s[y * W + x + i] = values[i];
}

// ---- decoding each kind of chunk ----

struct ColourCase {
    const char *name;
    unsigned type;
    Bytes chunk_data; // packets, as stored after the chunk header
    unsigned first;   // first DAC entry expected to change
    Bytes expected;   // its 6-bit components onward
};

TEST_F(FliPlay, ColourChunksSetTheDac)
{
    const ColourCase cases[] = {
        {"COLOR_64 one packet", CHUNK_COLOR_64, {1, 0, 5, 2, 1, 2, 3, 63, 0, 32}, 5,
         {1, 2, 3, 63, 0, 32}},
        {"COLOR_256 converted to 6 bits", CHUNK_COLOR_256, {1, 0, 250, 2, 255, 128, 3, 0, 4, 252},
         250, {63, 32, 0, 0, 1, 63}},
        // the second packet's skip counts on from where the first ended
        {"skips add up over packets", CHUNK_COLOR_64, {2, 0, 1, 1, 10, 11, 12, 2, 1, 20, 21, 22},
         1, {10, 11, 12, 0, 0, 0, 0, 0, 0, 20, 21, 22}},
    };
    for (const ColourCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes zero(768, 0);
        I_SetDac(0, 256, zero.data());
        ASSERT_EQ(play(fli_file({frame({chunk(c.type, c.chunk_data)})})), 1);
        Bytes d = dac();
        EXPECT_EQ(Bytes(d.begin() + 3 * c.first, d.begin() + 3 * c.first + c.expected.size()),
                  c.expected);
    }
}

TEST_F(FliPlay, ColourCountZeroMeansAllEntries)
{
    Bytes data = {1, 0, 0, 0};
    for (int i = 0; i < 256; i++) {
        put_u8(data, i % 64);
        put_u8(data, 63 - i % 64);
        put_u8(data, i / 4);
    }
    ASSERT_EQ(play(fli_file({frame({chunk(CHUNK_COLOR_64, data)})})), 1);
    Bytes d = dac();
    EXPECT_EQ(Bytes(d.begin(), d.end()), Bytes(data.begin() + 4, data.end()));
}

// Every line: a run of 127 and one of 33 in colour y, four literal bytes,
// runs of 127 and 29 in colour 255 - y. Odd lines carry their true packet
// count, even lines 0 as newer writers leave it.
TEST_F(FliPlay, ByteRunDrawsTheWholeScreen)
{
    Bytes data;
    Bytes expected;
    for (int y = 0; y < H; y++) {
        put_u8(data, y % 2 ? 5 : 0);
        Bytes packets = {127, (unsigned char)y, 33, (unsigned char)y, (unsigned char)-4, 1, 2, 3, 4,
                         127, (unsigned char)(255 - y), 29, (unsigned char)(255 - y)};
        append(data, packets);
        expected.insert(expected.end(), 160, (unsigned char)y);
        append(expected, {1, 2, 3, 4});
        expected.insert(expected.end(), 156, (unsigned char)(255 - y));
    }
    ASSERT_EQ(play(fli_file({frame({chunk(CHUNK_BRUN, data)})})), 1);
    EXPECT_EQ(screen(), expected);
}

TEST_F(FliPlay, CopyAndBlackReplaceTheScreen)
{
    Bytes pattern(W * H);
    for (int i = 0; i < W * H; i++)
        pattern[i] = (unsigned char)(i * 7 / 3);
    ASSERT_EQ(play(fli_file({frame({copy_chunk(pattern)})})), 1);
    EXPECT_EQ(screen(), pattern);

    ASSERT_EQ(play(fli_file({frame({copy_chunk(pattern)}), frame({chunk(CHUNK_BLACK, {})})})), 2);
    EXPECT_EQ(screen(), solid_screen(0));
}

TEST_F(FliPlay, LineDeltaChangesOnlyItsPixels)
{
    Bytes lc;
    put_u16(lc, 10); // lines skipped from the top
    put_u16(lc, 3);  // lines changed
    append(lc, {2, 5, 3, 20, 21, 22, 2, (unsigned char)-4, 42}); // line 10
    append(lc, {0});                                              // line 11: no packets
    append(lc, {2, 200, 1, 50, 54, (unsigned char)-65, 9});       // line 12, up to the edge
    ASSERT_EQ(play(fli_file({frame({brun_solid(7)}), frame({chunk(CHUNK_LC, lc)})})), 2);

    Bytes expected = solid_screen(7);
    set_pixels(expected, 5, 10, {20, 21, 22});
    set_pixels(expected, 10, 10, {42, 42, 42, 42});
    set_pixels(expected, 200, 12, {50});
    set_pixels(expected, 255, 12, Bytes(65, 9));
    EXPECT_EQ(screen(), expected);
}

TEST_F(FliPlay, WordDeltaChangesOnlyItsPixels)
{
    Bytes ss2;
    put_u16(ss2, 2);       // lines with packets
    put_u16(ss2, 0xFFFE);  // skip two lines: to line 2
    put_u16(ss2, 0x8033);  // last pixel of line 2
    put_u16(ss2, 2);       // packets
    append(ss2, {4, 2, 1, 2, 3, 4});              // x 4: two literal pairs
    append(ss2, {0, (unsigned char)-3, 5, 6});    // x 8: pair 5,6 three times
    put_u16(ss2, 1);                              // line 3: one packet
    append(ss2, {254, (unsigned char)-3, 8, 9}); // x 254: pair 8,9 three times
    Bytes file = flc_header_for({frame({brun_solid(7)}), frame({chunk(CHUNK_SS2, ss2)})}, 20);
    ASSERT_EQ(play(file), 2);

    Bytes expected = solid_screen(7);
    set_pixels(expected, 319, 2, {0x33});
    set_pixels(expected, 4, 2, {1, 2, 3, 4, 5, 6, 5, 6, 5, 6});
    set_pixels(expected, 254, 3, {8, 9, 8, 9, 8, 9});
    EXPECT_EQ(screen(), expected);
}

// A thumbnail and an unknown chunk are stepped over by their size; an odd
// chunk padded to even is followed by the next chunk right after the pad.
TEST_F(FliPlay, SkipsChunksItDoesNotDraw)
{
    Bytes stamp = {100, 0, 63, 0, 8, 0};
    stamp.resize(200, 0xAB);
    Bytes odd_colour = {1, 0, 9, 1, 30, 31, 32}; // 7 bytes: padded
    ASSERT_EQ(play(fli_file({frame({chunk(CHUNK_PSTAMP, stamp), chunk(99, {1, 2, 3}),
                                     chunk(CHUNK_COLOR_64, odd_colour), brun_solid(4)})})),
              1);
    EXPECT_EQ(screen(), solid_screen(4));
    Bytes d = dac();
    EXPECT_EQ(Bytes(d.begin() + 27, d.begin() + 30), Bytes({30, 31, 32}));
}

TEST_F(FliPlay, FramesWithoutChunksKeepThePicture)
{
    ASSERT_EQ(play(fli_file({frame({brun_solid(3)}), frame({}), frame({})})), 3);
    EXPECT_EQ(screen(), solid_screen(3));
}

TEST_F(FliPlay, FlcPrefixChunkIsSkipped)
{
    Bytes prefix;
    put_u32(prefix, 40);
    put_u16(prefix, 0xF100);
    prefix.resize(40, 0x5A);
    Bytes file = flc_header_for({frame({brun_solid(6)})}, 20);
    file.insert(file.begin() + 128, prefix.begin(), prefix.end());
    ASSERT_EQ(play(file), 1);
    EXPECT_EQ(screen(), solid_screen(6));
}

// Only the counted frames are shown: the ring frame after them is not.
TEST_F(FliPlay, RingFrameIsNotShown)
{
    FliHeader h;
    h.frames = 1;
    ASSERT_EQ(play(fli_file({frame({brun_solid(1)}), frame({brun_solid(2)})}, h)), 1);
    EXPECT_EQ(screen(), solid_screen(1));
}

// ---- errors ----

Bytes cut(Bytes b, size_t remove)
{
    b.resize(b.size() - remove);
    return b;
}

Bytes one_frame_of(const Bytes &c)
{
    return fli_file({frame({c})});
}

Bytes lc_chunk(unsigned first, unsigned lines, const Bytes &line_data)
{
    Bytes d;
    put_u16(d, first);
    put_u16(d, lines);
    append(d, line_data);
    return chunk(CHUNK_LC, d);
}

Bytes ss2_chunk(const std::vector<unsigned> &words, const Bytes &tail)
{
    Bytes d;
    for (unsigned w : words)
        put_u16(d, w);
    append(d, tail);
    return chunk(CHUNK_SS2, d);
}

struct ErrorCase {
    const char *name;
    Bytes file;
    int expected;
};

TEST_F(FliPlay, BrokenFilesEndWithTheMatchingError)
{
    const Bytes good = fli_file({frame({brun_solid(1)}), frame({brun_solid(2)})});
    const size_t frame2 = 128 + frame({brun_solid(1)}).size();
    FliHeader big;
    big.width = 640;
    big.height = 480;
    FliHeader deep;
    deep.depth = 16;
    Bytes small_brun = brun_solid(1);
    small_brun = cut(small_brun, small_brun.size() / 2);
    small_brun = with_u32_at(small_brun, 0, small_brun.size());
    Bytes literal_past_edge = {0, 127, 1, 127, 1, (unsigned char)-70};
    literal_past_edge.resize(literal_past_edge.size() + 70, 9);

    const ErrorCase cases[] = {
        // header
        {"empty file", {}, FLI_ERR_BAD_TYPE},
        {"text file", Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}),
         FLI_ERR_BAD_TYPE},
        {"wrong magic", with_u16_at(good, 4, 0xAF13), FLI_ERR_BAD_TYPE},
        {"640x480", fli_file({frame({})}, big), FLI_ERR_BAD_TYPE},
        {"16 bits a pixel", fli_file({frame({})}, deep), FLI_ERR_BAD_TYPE},
        {"header cut short", Bytes(good.begin(), good.begin() + 100), FLI_ERR_SHORT},
        // frames
        {"fewer frames than counted", with_u16_at(good, 6, 3), FLI_ERR_SHORT},
        {"cut inside the last frame", cut(good, 10), FLI_ERR_SHORT},
        {"cut inside a frame header", cut(good, good.size() - frame2 - 8), FLI_ERR_SHORT},
        {"frame without its magic", with_u16_at(good, frame2 + 4, 0x1234), FLI_ERR_DAMAGED},
        {"frame size below its header", with_u32_at(good, frame2, 8), FLI_ERR_DAMAGED},
        {"prefix chunk after the first frame", with_u16_at(good, frame2 + 4, 0xF100),
         FLI_ERR_DAMAGED},
        {"frame size of 4 GB", with_u32_at(good, frame2, 0xFFFFFFF0), FLI_ERR_NO_MEMORY},
        {"frame size of 2 MB in a small file", with_u32_at(good, frame2, 2u << 20),
         FLI_ERR_NO_MEMORY},
        // chunk sizes that lie
        {"chunk size 0", with_u32_at(good, 128 + 16, 0), FLI_ERR_DAMAGED},
        {"chunk size 5", with_u32_at(good, 128 + 16, 5), FLI_ERR_DAMAGED},
        {"chunk past its frame", with_u32_at(good, 128 + 16, 100000), FLI_ERR_DAMAGED},
        {"more chunks than the frame holds", with_u16_at(good, 128 + 6, 3), FLI_ERR_DAMAGED},
        // chunk contents that do not fit the screen or the chunk
        {"byte run ends early", one_frame_of(small_brun), FLI_ERR_DAMAGED},
        {"byte run past the right edge",
         one_frame_of(chunk(CHUNK_BRUN, {0, 127, 1, 127, 1, 127, 1})), FLI_ERR_DAMAGED},
        {"literal run past the right edge", one_frame_of(chunk(CHUNK_BRUN, literal_past_edge)),
         FLI_ERR_DAMAGED},
        {"line delta past the bottom", one_frame_of(lc_chunk(190, 20, Bytes(20, 0))),
         FLI_ERR_DAMAGED},
        {"line delta past the right edge",
         one_frame_of(lc_chunk(0, 1, {1, 255, (unsigned char)-70, 3})), FLI_ERR_DAMAGED},
        {"line delta literal past the chunk", one_frame_of(lc_chunk(0, 1, {1, 0, 100, 1, 2})),
         FLI_ERR_DAMAGED},
        {"line delta with fewer lines than counted", one_frame_of(lc_chunk(0, 50, {0, 0, 0})),
         FLI_ERR_DAMAGED},
        {"word delta skips past the bottom", one_frame_of(ss2_chunk({1, 0xFF00, 0}, {})),
         FLI_ERR_DAMAGED},
        {"word delta undefined opcode", one_frame_of(ss2_chunk({1, 0x4001}, {})),
         FLI_ERR_DAMAGED},
        {"word delta pairs past the right edge",
         one_frame_of(ss2_chunk({1, 1}, {200, (unsigned char)-70, 1, 2})), FLI_ERR_DAMAGED},
        {"word delta more lines than the screen", one_frame_of(ss2_chunk({201}, Bytes(402, 0))),
         FLI_ERR_DAMAGED},
        {"colour index past 256", one_frame_of(chunk(CHUNK_COLOR_64, {1, 0, 255, 2, 1, 1, 1, 2, 2, 2})),
         FLI_ERR_DAMAGED},
        {"colour packets past the chunk", one_frame_of(chunk(CHUNK_COLOR_64, {5, 0, 0, 0})),
         FLI_ERR_DAMAGED},
        {"copy chunk too small", one_frame_of(chunk(CHUNK_COPY, Bytes(100, 1))), FLI_ERR_DAMAGED},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.file), c.expected);
    }
}

TEST_F(FliPlay, OnlyARegularFileCanBeFound)
{
    EXPECT_EQ(fli_once(scratch_path("no-such.fli").c_str()), FLI_ERR_NOT_FOUND);
    EXPECT_EQ(fli_once(scratch_path("").c_str()), FLI_ERR_NOT_FOUND);  // the folder
    std::string pipe = scratch_path("pipe.fli");
    EXPECT_TRUE(named_pipe_read_returns(pipe, [&] {
        EXPECT_EQ(fli_once(pipe.c_str()), FLI_ERR_NOT_FOUND);
    }));
}

TEST(FliErrorMessage, EachCodeHasItsText)
{
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {FLI_ERR_NOT_FOUND, "Can't find file"},
        {FLI_ERR_BAD_TYPE, "Not correct type of file"},
        {FLI_ERR_DAMAGED, "File internally damaged"},
        {FLI_ERR_SHORT, "File too short"},
        {FLI_ERR_NO_MEMORY, "Out of memory"},
        {FLI_ERR_NOT_MCGA, "Screen not in 320x200 mode"},
        {-99, "Unknown error"},
        {0, "No error"},
        {12, "No error"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(fli_error_message(c.code), c.text) << c.code;
}

TEST_F(FliPlay, NeedsTheMcgaScreen)
{
    dos_set_vmode(I_MODE_TEXT);
    unsigned char *text_screen = I_Screen();
    std::memset(text_screen, 0x11, 1000);
    EXPECT_EQ(play(fli_file({frame({brun_solid(5)})})), FLI_ERR_NOT_MCGA);
    EXPECT_EQ(I_GetVideoMode(), I_MODE_TEXT);
    EXPECT_EQ(Bytes(text_screen, text_screen + 1000), Bytes(1000, 0x11));
}

// ---- timing ----

struct TimingCase {
    const char *name;
    Bytes file;
    uint64_t retraces;
};

TEST_F(FliPlay, EachFrameTakesTheDelayOfTheHeader)
{
    FliHeader speed7;
    speed7.speed = 7;
    FliHeader speed0;
    speed0.speed = 0;
    const TimingCase cases[] = {
        {"FLI 3 frames at 7/70 s", fli_file({frame({}), frame({}), frame({})}, speed7), 21},
        {"FLI speed 0: one retrace a frame", fli_file({frame({}), frame({}), frame({}), frame({})}, speed0), 4},
        {"FLC 7 frames at 100 ms", flc_header_for(std::vector<Bytes>(7, frame({})), 100), 49},
        // 150 ms = 10.5 retraces in all: due times are rounded from the start
        {"FLC 10 frames at 15 ms", flc_header_for(std::vector<Bytes>(10, frame({})), 15), 11},
        // a damaged speed field cannot ask for more than FLI's longest delay
        {"FLC at 49 days", flc_header_for({frame({})}, 0xFFFFFFFFul), 0xFFFF},
    };
    for (const TimingCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write_fixture("timing.fli", c.file);
        uint64_t start = I_RetraceCount();
        uint64_t start_us = I_MicrosNow();
        EXPECT_GE(fli_once(path.c_str()), 0);
        EXPECT_EQ(I_RetraceCount() - start, c.retraces);
        EXPECT_NEAR((double)(I_MicrosNow() - start_us), c.retraces * 1e6 / 70, 1e6 / 70);
    }
}

TEST_F(FliPlay, KeysDoNotStopThePlay)
{
    FliHeader h;
    h.speed = 10;
    std::string path = write_fixture("keys.fli", fli_file(std::vector<Bytes>(20, frame({})), h));
    const unsigned char esc_space_enter[] = {0x01, 0x81, 0x39, 0xB9, 0x1C, 0x9C};
    keyboard_schedule_bytes(I_RetraceCount() + 1, esc_space_enter, sizeof esc_space_enter);
    uint64_t start = I_RetraceCount();
    EXPECT_EQ(fli_once(path.c_str()), 20);
    EXPECT_EQ(I_RetraceCount() - start, 200u);
}

// ---- files made by other programs ----

struct SampleCase {
    const char *file;
    int frames;
    uint64_t retraces;
};

TEST_F(FliPlay, RealFilesPlayToTheEndAtTheirSpeed)
{
    const SampleCase cases[] = {
        {"a.fli", 384, 384 * 5},
        {"2422.flc", 27, (27 * 171 * 70 + 500) / 1000},
    };
    for (const SampleCase &c : cases) {
        SCOPED_TRACE(c.file);
        uint64_t start = I_RetraceCount();
        EXPECT_EQ(fli_once((SAMPLES + c.file).c_str()), c.frames);
        EXPECT_EQ(I_RetraceCount() - start, c.retraces);
    }
}

// The pictures at a few frames of the real files, compared with golden
// screenshots (indices and palette); a mismatch leaves the actual picture
// beside the golden one. A copy of the file whose frame count is cut plays
// up to the frame wanted.
TEST_F(FliPlay, RealFilesShowTheirPictures)
{
    const struct {
        const char *file;
        unsigned frame;
    } cases[] = {
        {"a.fli", 1}, {"a.fli", 192}, {"a.fli", 384}, {"2422.flc", 1}, {"2422.flc", 14}, {"2422.flc", 27},
    };
    for (const auto &c : cases) {
        std::string name = std::string(c.file) + "." + std::to_string(c.frame);
        SCOPED_TRACE(name);
        Bytes file = with_u16_at(read_file(SAMPLES + c.file), 6, c.frame);
        ASSERT_EQ(play(file), (int)c.frame);
        std::string actual = scratch_path(name + ".pcx");
        ASSERT_EQ(I_SaveScreenshot(actual.c_str()), 0);
        std::string golden = GOLDEN + name + ".pcx";
        if (read_file(actual) != read_file(golden)) {
            I_SaveScreenshot((GOLDEN + name + ".actual.pcx").c_str());
            I_SaveScreenshot((GOLDEN + name + ".actual.png").c_str());
            ADD_FAILURE() << "picture differs from " << golden;
        }
    }
}

// Files broken on purpose by fuzzers. Each is refused as it stands (none is
// 320x200). With its header mended to 320x200 it reaches the frame reader;
// with its first frame's size also cut to the file it reaches the chunks.
TEST_F(FliPlay, FuzzedFilesEndWithAnError)
{
    const struct {
        const char *file;
        int mended_header;
    } cases[] = {
        {"02r00.fli", FLI_ERR_SHORT},
        {"03r00.fli", FLI_ERR_SHORT},
        {"04r00.fli", FLI_ERR_SHORT},
        {"05r00.fli", FLI_ERR_SHORT},
        {"06r00.fli", FLI_ERR_SHORT},
        {"crash-5762152299364352.fli", FLI_ERR_SHORT},
        {"fli_overflow.fli", FLI_ERR_DAMAGED},
        {"timeout-9139147ce93e20eb14088fe238e541443ffd64b3.fli", FLI_ERR_NO_MEMORY},
        {"timeout-bff0a9dc7243a8e6ede2408d2ffa6a9964698b87.fli", FLI_ERR_NO_MEMORY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = SAMPLES + "malformed/" + c.file;
        EXPECT_EQ(fli_once(path.c_str()), FLI_ERR_BAD_TYPE);
        Bytes mended = read_file(path);
        ASSERT_GE(mended.size(), 144u);
        mended = with_u16_at(with_u16_at(with_u16_at(mended, 8, W), 10, H), 12, 8);
        EXPECT_EQ(play(mended), c.mended_header);
        // every one of them has a chunk whose size lies
        EXPECT_EQ(play(with_u32_at(mended, 128, mended.size() - 128)), FLI_ERR_DAMAGED);
    }
}

// Real files with a few bytes changed at random (a fixed seed, so every run
// is the same): each plays to the end or stops with an error code, and the
// sanitizer build checks that no byte outside the file or screen is touched.
TEST_F(FliPlay, MutatedRealFilesNeverGoOutOfBounds)
{
    std::mt19937 random(4242);
    for (const char *name : {"a.fli", "2422.flc"}) {
        SCOPED_TRACE(name);
        // the first twelve frames hold every kind of chunk either file has
        Bytes original = with_u16_at(read_file(SAMPLES + name), 6, 12);
        int errors = 0;
        for (int i = 0; i < 300; i++) {
            Bytes m = original;
            for (int n = 1 + random() % 8; n > 0; n--)
                m[128 + random() % (m.size() - 128)] = (unsigned char)random();
            if (i % 4 == 0)
                m.resize(128 + random() % (m.size() - 128));
            int result = play(m);
            EXPECT_TRUE(result >= FLI_ERR_NO_MEMORY && result <= 12) << "mutant " << i;
            errors += result < 0;
        }
        EXPECT_GT(errors, 20) << "the mutants should reach the error paths";
    }
}

} // namespace
