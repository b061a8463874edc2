// The remembered set-up: what is written, what is taken back, and how a
// damaged, missing or unwritable file is met (one line on stderr, never a
// refusal), in-process; and the program's own use of it: a windowed run
// reads it at start and writes it at its end, a headless or --no-config run
// leaves it alone.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config.h"
#include "data_folder.h"
#include "i_config.h"
#include "kivo.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "title.h"

// The game's own start: no worm, no keys, the menus' default options.
static void reset_setup(void)
{
    for (auto &p : player)
        p = playertype{};
    data2_1.cur_opt = 0;
    data2_2.cur_opt = 1;
    data2_3.cur_opt = 1;
    data2_4.cur_opt = 1;
    game_settings = optionstype{};
}

static int line_count(const std::string &text)
{
    return (int)std::count(text.begin(), text.end(), '\n');
}

// Loads the text and returns what was printed on stderr.
static std::string load_printing(const std::string &text)
{
    testing::internal::CaptureStderr();
    load_config(text.c_str(), "the test's set-up");
    return testing::internal::GetCapturedStderr();
}

TEST(Config, WhatIsSavedComesBackAndNothingIsLeftBeside)
{
    ScratchDir dir;
    reset_setup();
    player[0].in_game = 1;
    player[0].keyl = 30;
    player[0].keyr = 31;
    player[5].in_game = 1;
    player[5].keyl = 203;
    player[5].keyr = 205;
    player[3].in_game = 1;
    player[3].computer_strength = 2;
    data2_1.cur_opt = 1;
    data2_2.cur_opt = 2;
    data2_3.cur_opt = 0;
    data2_4.cur_opt = 2;
    // The folders on the way are made as needed.
    std::string path = dir.path + "/config/kivo/setup.cfg";
    save_config(path.c_str());
    std::string text = read_text_file(path);
    EXPECT_NE(text.find("worm6.left = 203\n"), std::string::npos) << text;
    EXPECT_NE(text.find("speed = 2\n"), std::string::npos) << text;

    reset_setup();
    EXPECT_EQ(load_printing(text), "");
    EXPECT_EQ(player[0].in_game, 1);
    EXPECT_EQ(player[0].keyl, 30);
    EXPECT_EQ(player[0].keyr, 31);
    EXPECT_EQ(player[3].in_game, 1);
    EXPECT_EQ(player[3].computer_strength, 2);
    EXPECT_EQ(player[0].computer_strength, 0);
    EXPECT_EQ(player[5].keyl, 203);
    EXPECT_EQ(player[5].keyr, 205);
    EXPECT_EQ(data2_1.cur_opt, 1);
    EXPECT_EQ(data2_2.cur_opt, 2);
    EXPECT_EQ(data2_3.cur_opt, 0);
    EXPECT_EQ(data2_4.cur_opt, 2);
    // The settings of the first match follow the menus, as the front end
    // would leave them.
    EXPECT_EQ(game_settings.hole_points, 1);
    EXPECT_EQ(game_settings.speed, 2);
    EXPECT_EQ(game_settings.hole_spacing, 0);
    EXPECT_EQ(game_settings.hole_size, 2);

    // Saving again replaces the file in one step; no temporary is left.
    player[0].keyl = 44;
    save_config(path.c_str());
    EXPECT_NE(read_text_file(path).find("worm1.left = 44\n"), std::string::npos);
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path + "/config/kivo"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(Config, BadValuesAreDroppedOneByOneWithOneLine)
{
    struct Case {
        const char *text;
        short speed;     // data2_2 afterwards (1 when dropped)
        short keyl;      // worm 1's left key (0 when dropped)
        short in_game;   // worm 2 (0 when dropped)
        const char *err; // in the one stderr line; "" for none
    } cases[] = {
        {"# a comment\n\nspeed = 0\nworm1.left = 57   # Space\nworm2.enabled = 1\n", 0, 57,
         1, ""},
        {"speed = 3\nworm1.left = 30\nworm2.enabled = 1\n", 1, 30, 1, "1 damaged"},
        {"speed = 0\nworm1.left = 256\nworm2.enabled = 2\n", 0, 0, 0, "2 damaged"},
        {"speed = -1\nworm1.left = 3x\nworm2.enabled =\n", 1, 0, 0, "3 damaged"},
        {"worm7.left = 30\nworm0.enabled = 1\nspeed 2\nworm1.left = 30\n", 1, 30, 0,
         "the first is line 1"},
        {"speed = 2\n\x01\xff\xfe garbage \x80\nworm2.enabled = 1", 2, 0, 1, "line 2"},
        {"worm1.left = 99999999999999999999\nspeed = 0\n", 0, 0, 0, "1 damaged"},
        {"worm2.computer = 4\nworm2.enabled = 1\nworm1.computer = -1\n", 1, 0, 1, "2 damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        reset_setup();
        std::string err = load_printing(c.text);
        EXPECT_EQ(data2_2.cur_opt, c.speed);
        EXPECT_EQ(player[0].keyl, c.keyl);
        EXPECT_EQ(player[1].in_game, c.in_game);
        if (*c.err) {
            EXPECT_EQ(line_count(err), 1) << err;
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
            EXPECT_NE(err.find("the test's set-up"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

TEST(Config, AnOverlongLineIsDroppedWholeAndTheNextOneTaken)
{
    reset_setup();
    std::string err =
        load_printing("worm1.left = " + std::string(5000, '1') + "\nworm1.right = 31\n");
    EXPECT_EQ(line_count(err), 1) << err;
    EXPECT_EQ(player[0].keyl, 0);
    EXPECT_EQ(player[0].keyr, 31);
}

TEST(Config, AFileThatCannotBeWrittenCostsOneLineAndLeavesNoTemporaryBehind)
{
    ScratchDir dir;
    reset_setup();
    // A file where a folder should be.
    write_text_file(dir.path + "/blocked", "x");
    testing::internal::CaptureStderr();
    save_config((dir.path + "/blocked/kivo/setup.cfg").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line_count(err), 1) << err;

    // A folder in the file's place: the rename fails after the text was
    // written, and the temporary file goes again.
    std::string path = dir.path + "/taken";
    mkdir(path.c_str(), 0755);
    write_text_file(path + "/inside", "x");
    testing::internal::CaptureStderr();
    save_config(path.c_str());
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line_count(err), 1) << err;
    int entries = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path))
        entries += e.exists();
    EXPECT_EQ(entries, 2); // "blocked" and "taken"
}

// The program with its set-up folder in a scratch place, without the intro
// (the title shows at once), Esc pressed now and then, and a quit at the
// end. With no worm enabled the first Esc seen ends the program; with two,
// every Esc starts or ends a match, and only the script's quit ends it.
struct ConfigRun {
    std::string dir = make_temp_dir();
    std::string data = dir + "/data";
    std::string setup = dir + "/config/kivo/setup.cfg";
    ProgramRun result;
    bool ended_by_script = false;

    ConfigRun()
    {
        link_data_folder(data, {"data.004"});
        std::filesystem::create_directories(dir + "/config/kivo");
    }
    ~ConfigRun() { std::filesystem::remove_all(dir); }

    void run(bool headless, const std::vector<std::string> &more = {})
    {
        std::string script = dir + "/keys.txt", trace = dir + "/trace.jsonl";
        write_text_file(script, "20 press 1\n24 release 1\n40 press 1\n44 release 1\n"
                                "60 press 1\n64 release 1\n100 quit\n");
        std::vector<std::string> args = {"--data", data, "--script", script, "--trace", trace};
        if (headless)
            args.push_back("--headless");
        args.insert(args.end(), more.begin(), more.end());
        result = run_program(KIVO_BINARY, args,
                             {"XDG_CONFIG_HOME=" + dir + "/config", "SDL_VIDEODRIVER=dummy",
                              "SDL_AUDIODRIVER=dummy"});
        ended_by_script = read_text_file(trace).find("\"reason\":\"script\"") != std::string::npos;
    }
};

static const char TWO_WORMS[] = "worm1.enabled = 1\nworm2.enabled = 1\n";

TEST(ConfigProgram, AWindowedRunStartsWithTheRememberedSetUpAndWritesItAtTheEnd)
{
    ConfigRun c;
    write_text_file(c.setup, TWO_WORMS);
    c.run(false);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_TRUE(c.ended_by_script) << "Esc should have started a match with two worms";
    EXPECT_EQ(c.result.err.find("set-up"), std::string::npos) << c.result.err;
    std::string text = read_text_file(c.setup);
    EXPECT_NE(text.find("KIVO remembers"), std::string::npos) << text;
    EXPECT_NE(text.find("worm2.enabled = 1\n"), std::string::npos) << text;
}

TEST(ConfigProgram, HeadlessAndNoConfigRunsNeitherReadNorWriteIt)
{
    for (bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "--headless" : "--no-config");
        ConfigRun c;
        write_text_file(c.setup, TWO_WORMS);
        c.run(headless, headless ? std::vector<std::string>{}
                                 : std::vector<std::string>{"--no-config"});
        EXPECT_EQ(c.result.status, 0) << c.result.err;
        EXPECT_FALSE(c.ended_by_script) << "the first Esc should have ended the program";
        EXPECT_EQ(read_text_file(c.setup), TWO_WORMS);
        EXPECT_EQ(c.result.err.find("set-up"), std::string::npos) << c.result.err;
    }
}

// A first run starts with a set-up a newcomer can play at once: worm 1 on
// the arrows against a computer worm, so the first Esc starts a match.
TEST(ConfigProgram, AFirstRunSaysSoOncePlaysAtOnceAndLeavesAFileForTheNext)
{
    ConfigRun c;
    c.run(false);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_EQ(line_count(c.result.err), 1) << c.result.err;
    EXPECT_NE(c.result.err.find(c.setup), std::string::npos) << c.result.err;
    EXPECT_TRUE(c.ended_by_script) << "Esc should have started a match";
    std::string text = read_text_file(c.setup);
    for (const char *line : {"worm1.enabled = 1\n", "worm1.left = 203\n", "worm1.right = 205\n",
                             "worm1.computer = 0\n", "worm2.enabled = 1\n",
                             "worm2.computer = 2\n", "worm3.enabled = 0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST(ConfigProgram, AnUnreadableOrDamagedFileIsNoReasonNotToStart)
{
    struct Case {
        const char *what;
        const char *err;    // in the line about the file
        bool two_worms;     // the good lines were taken
    } cases[] = {
        {"folder", "cannot read the remembered set-up", false},
        {"garbage", "damaged or unknown line", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ConfigRun c;
        if (std::string(k.what) == "folder")
            std::filesystem::create_directories(c.setup + "/x");
        else
            write_text_file(c.setup, std::string("\x7f\x45LF\0\0\x02\x01\n\xff\xfe", 12) +
                                         TWO_WORMS);
        c.run(false);
        EXPECT_EQ(c.result.status, 0) << c.result.err;
        EXPECT_NE(c.result.err.find(k.err), std::string::npos) << c.result.err;
        EXPECT_EQ(c.ended_by_script, k.two_worms);
    }
}
