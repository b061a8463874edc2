// INTRO: the intro at start-up: played in mode 0x13 at the file's speed,
// last frame held two seconds, the mode found given back; every failure
// reported on the console and start-up going on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "fli_fixture.h"
#include "fliplay.h"
#include "i_keyboard.h"
#include "i_timer.h"
#include "i_video.h"
#include "intro.h"
#include "test_machine.h"

namespace {

const double RETRACE_US = 1e6 / 70;

// Runs title() in a scratch folder holding the given "data.004" (none when
// the file is empty) and returns what it printed.
class Title : public testing::Test {
protected:
    void SetUp() override
    {
        start_test_machine();
        dir = testing::TempDir() + "intro_test_data";
        std::string mk = "mkdir -p '" + dir + "'";
        ASSERT_EQ(system(mk.c_str()), 0);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        std::remove("data.004");
        dos_set_vmode(I_MODE_TEXT);
    }

    void give_intro(const Bytes &file)
    {
        write_fixture("intro_test_data/data.004", file);
    }

    std::string run_title()
    {
        testing::internal::CaptureStdout();
        title();
        return testing::internal::GetCapturedStdout();
    }

    std::string dir;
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

TEST_F(Title, KeysPressedMeanwhileDoNotStopIt)
{
    give_intro(ten_frames_at(7));
    const unsigned char keys[] = {0x01, 0x81, 0x39, 0xB9, 0x01, 0x81};
    I_QueueKeyBytes(keys, sizeof keys);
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

Bytes with_u16_at(Bytes b, size_t at, unsigned v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
    return b;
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

} // namespace
