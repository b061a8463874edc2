// INTRO: the intro at start-up: played in mode 0x13 at the file's speed,
// last frame held two seconds, the mode found given back; every failure
// reported on the console and start-up going on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fli_fixture.h"
#include "fliplay.h"
#include "i_keyboard.h"
#include "i_timer.h"
#include "i_video.h"
#include "intro.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "test_pc.h"

namespace {

const double RETRACE_US = 1e6 / 70;

// Runs title() in a scratch folder holding the given "data.004" (none when
// the file is empty) and returns what it printed.
class Title : public testing::Test {
protected:
    void SetUp() override
    {
        test_pc_reset(I_MODE_TEXT);
    }

    void give_intro(const Bytes &file)
    {
        write_bytes(dir.path + "/data.004", file);
    }

    std::string run_title()
    {
        testing::internal::CaptureStdout();
        title();
        return testing::internal::GetCapturedStdout();
    }

    ScratchDir dir;
};

Bytes ten_frames_at(unsigned speed)
{
    FliHeader h;
    h.speed = speed;
    std::vector<Bytes> frames(10, frame({}));
    frames[0] = frame({brun_solid(9)});
    return fli_file(frames, h);
}

TEST_F(Title, PlaysHoldsTwoSecondsAndGivesTheModeBack)
{
    give_intro(ten_frames_at(7));
    uint64_t start = I_MicrosNow();
    EXPECT_EQ(run_title(), "");
    EXPECT_EQ(err, 10);
    EXPECT_EQ(I_GetVideoMode(), I_MODE_TEXT);
    EXPECT_NEAR((double)(I_MicrosNow() - start), 10 * 7 * RETRACE_US + 2e6, RETRACE_US);
}

// Whether the process holds the file open.
bool file_is_open(const std::string &path)
{
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == path)
            return true;
    }
    return false;
}

// What close_intro left when the program ended from inside a wait of the
// play (here: the keyboard routine at a retrace, as a quit would).
std::string intro_path;
bool open_before_close, open_after_close;
int mode_at_close;

void close_during_play(void)
{
    open_before_close = file_is_open(intro_path);
    close_intro();
    open_after_close = file_is_open(intro_path);
    mode_at_close = I_GetVideoMode();
}

TEST_F(Title, AnEndDuringThePlayGivesBackTheFileAndTheMode)
{
    give_intro(ten_frames_at(7));
    intro_path = dir.path + "/data.004";
    I_SetVector(9, close_during_play);
    test_pc_key(0x01, 1, 10);  // in the second frame's delay
    uint64_t start = I_MicrosNow();
    EXPECT_EQ(run_title(), "");
    EXPECT_TRUE(open_before_close);
    EXPECT_FALSE(open_after_close);
    EXPECT_EQ(mode_at_close, I_MODE_TEXT);
    EXPECT_EQ(err, 2);  // the frames shown; the last frame is not held
    EXPECT_NEAR((double)(I_MicrosNow() - start), 10 * RETRACE_US, RETRACE_US);
    close_intro();  // once closed, nothing more to give back
    EXPECT_EQ(I_GetVideoMode(), I_MODE_TEXT);
}

TEST_F(Title, KeysPressedMeanwhileDoNotStopIt)
{
    give_intro(ten_frames_at(7));
    const unsigned char keys[] = {0x01, 0x81, 0x39, 0xB9, 0x01, 0x81};
    keyboard_schedule_bytes(I_RetraceCount() + 1, keys, sizeof keys);
    uint64_t start = I_MicrosNow();
    EXPECT_EQ(run_title(), "");
    EXPECT_EQ(err, 10);
    EXPECT_NEAR((double)(I_MicrosNow() - start), 10 * 7 * RETRACE_US + 2e6, RETRACE_US);
}

TEST_F(Title, PlayFliTellsSuccessAndKeepsTheResult)
{
    give_intro(ten_frames_at(1));
    dos_set_vmode(I_MODE_MCGA);
    EXPECT_NE(play_fli("data.004"), 0);
    EXPECT_EQ(err, 10);
    EXPECT_EQ(play_fli("missing.fli"), 0);
    EXPECT_EQ(err, FLI_ERR_NOT_FOUND);
}

// Each failure: the mode set back at once, then the player's text on the
// console; nothing waits two seconds.
TEST_F(Title, FailuresAreReportedAfterTheModeIsBack)
{
    const Bytes good = ten_frames_at(7);
    const struct {
        const char *name;
        Bytes file; // empty: no data.004
        const char *text;
        int code;
    } cases[] = {
        {"no data.004", {}, "Can't find file\n", FLI_ERR_NOT_FOUND},
        {"not an animation", Bytes(300, 'x'), "Not correct type of file\n", FLI_ERR_BAD_TYPE},
        {"frame without its magic", with_u16_at(good, 128 + 4, 0), "File internally damaged\n",
         FLI_ERR_DAMAGED},
        {"cut short", Bytes(good.begin(), good.end() - 20), "File too short\n", FLI_ERR_SHORT},
        {"absurd frame size", with_u16_at(good, 128 + 2, 0x4000), "Out of memory\n",
         FLI_ERR_NO_MEMORY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove("data.004");
        if (!c.file.empty())
            give_intro(c.file);
        uint64_t start = I_MicrosNow();
        EXPECT_EQ(run_title(), c.text);
        EXPECT_EQ(err, c.code);
        EXPECT_EQ(I_GetVideoMode(), I_MODE_TEXT);
        EXPECT_LT(I_MicrosNow() - start, 2000000u);
    }
}

// The intro the game ships plays every frame its header counts.
TEST(ShippedIntro, PlaysToTheEnd)
{
    test_pc_reset(I_MODE_MCGA);
    Bytes file = read_file(std::string(KIVO_DATA_DIR) + "/data.004");
    ASSERT_GE(file.size(), 128u);
    int frames = file[6] | file[7] << 8;
    EXPECT_GT(frames, 0);
    EXPECT_EQ(fli_once((std::string(KIVO_DATA_DIR) + "/data.004").c_str()), frames);
}

// ---- the program at start-up, run headless as a subprocess ----

const char FAREWELL[] = "Thanks for playing KIVO";

// A copy of the game's data folder with "data.004" replaced (or left out
// when intro is empty), so the rest of the start-up finds what it needs.
std::string data_folder_with_intro(const Bytes &intro)
{
    namespace fs = std::filesystem;
    std::string dir = make_temp_dir();
    for (const fs::directory_entry &e : fs::directory_iterator(KIVO_DATA_DIR))
        if (e.is_regular_file() && e.path().filename() != "data.004")
            fs::copy_file(e.path(), fs::path(dir) / e.path().filename());
    if (!intro.empty())
        write_text_file(dir + "/data.004", std::string(intro.begin(), intro.end()));
    return dir;
}

// The script ends the run at a retrace well past the intro.
ProgramRun run_start_up(const std::string &data, const std::string &script_lines,
                        const std::vector<std::string> &more_args = {})
{
    std::string script = data + "/test.script";
    write_text_file(script, script_lines + "2000 quit\n");
    std::vector<std::string> args = {"--headless", "--cpu", "486", "--data", data,
                                     "--script", script, "--trace", data + "/trace.jsonl"};
    args.insert(args.end(), more_args.begin(), more_args.end());
    return run_kivo(args);
}

// The retrace numbers of the video mode changes in a trace.
std::vector<std::pair<long, int>> mode_changes(const std::string &trace)
{
    std::vector<std::pair<long, int>> changes;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        long retrace;
        int mode;
        if (std::sscanf(line.c_str(), "{\"retrace\":%ld,\"event\":\"video_mode\",\"mode\":%d",
                        &retrace, &mode) == 2)
            changes.push_back({retrace, mode});
    }
    return changes;
}

const std::string PROCESSOR_LINE = "You've got a 486 of some sort, that's ok...\n";

struct StartUpCase {
    const char *name;
    bool intro_present;
    std::vector<std::string> args;
    const char *message;
};

TEST(TitleAtStartUp, ProblemsAreReportedAndStartUpGoesOn)
{
    const StartUpCase cases[] = {
        {"no data.004", false, {}, "Can't find file\n"},
        {"no mode 0x13", true, {"--no-vga"}, "Not a vga/mcga display\n"},
    };
    for (const StartUpCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = data_folder_with_intro(c.intro_present ? ten_frames_at(7) : Bytes());
        ProgramRun run = run_start_up(data, "", c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        size_t at = run.out.find(c.message);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_LT(run.out.find(PROCESSOR_LINE), at) << run.out;
        EXPECT_NE(run.out.find(FAREWELL, at), std::string::npos) << run.out;
        std::filesystem::remove_all(data);
    }
}

// --no-intro: the graphics mode of the title comes at once.
TEST(TitleAtStartUp, WithoutTheIntroTheGraphicsModeComesFirst)
{
    std::string data = data_folder_with_intro(ten_frames_at(7));
    ProgramRun run = run_start_up(data, "", {"--no-intro"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Can't"), std::string::npos) << run.out;
    std::vector<std::pair<long, int>> modes = mode_changes(read_text_file(data + "/trace.jsonl"));
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes[0].first, 0);
    EXPECT_EQ(modes[0].second, I_MODE_SVGA640);
    std::filesystem::remove_all(data);
}

// Three frames, 10/70 s each: a full palette and colour 9, nothing new, then
// colour 12; the hold shows colour 12 until mode 3 is back at 30 + 140.
TEST(TitleAtStartUp, LastFrameIsHeldTwoSecondsBeforeTheModeIsBack)
{
    Bytes palette = {1, 0, 0, 0};
    for (int i = 0; i < 256; i++)
        append(palette, {(unsigned char)(i % 64), (unsigned char)(i / 4), 40});
    FliHeader h;
    h.speed = 10;
    Bytes intro = fli_file({frame({chunk(CHUNK_COLOR_64, palette), brun_solid(9)}), frame({}),
                            frame({brun_solid(12)})},
                           h);
    std::string data = data_folder_with_intro(intro);
    ProgramRun run = run_start_up(data, "100 shot " + data + "/hold.pcx\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Can't"), std::string::npos) << run.out;

    std::vector<std::pair<long, int>> modes = mode_changes(read_text_file(data + "/trace.jsonl"));
    ASSERT_GE(modes.size(), 2u);
    EXPECT_EQ(modes[0].second, I_MODE_MCGA);
    EXPECT_EQ(modes[1].second, I_MODE_TEXT);
    EXPECT_EQ(modes[1].first - modes[0].first, 3 * 10 + 2 * 70);

    test_pc_reset(I_MODE_MCGA);
    std::memset(I_Screen(), 12, 320 * 200);
    I_SetDac(0, 256, palette.data() + 4);
    std::string expected = data + "/expected.pcx";
    ASSERT_EQ(I_SaveScreenshot(expected.c_str()), 0);
    EXPECT_EQ(read_file(data + "/hold.pcx"), read_file(expected));
    std::filesystem::remove_all(data);
}

} // namespace
