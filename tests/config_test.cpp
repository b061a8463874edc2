// The remembered set-up: what is written, what is taken back, and how a
// damaged, missing or unwritable file is met (one line on stderr, never a
// refusal), in-process; and the program's own use of it: a windowed run
// reads it at start and writes it at its end, a headless or --no-config run
// leaves it alone.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config.h"
#include "data_folder.h"
#include "i_config.h"
#include "kivo.h"
#include "named_pipe.h"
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
        // An editor's UTF-8 byte-order mark costs nothing.
        {"\xEF\xBB\xBFspeed = 0\r\nworm1.left = 57\r\nworm2.enabled = 1\r\n", 0, 57, 1, ""},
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

// The set-up the rewrite tests write: worm 1 with keys 30 and 31, speed 2,
// all else as the game starts.
static void example_setup(void)
{
    reset_setup();
    player[0].in_game = 1;
    player[0].keyl = 30;
    player[0].keyr = 31;
    data2_2.cur_opt = 2;
}

// A person edits the file: on rewrite their comments, blank lines and lines
// the program does not know stay where they were, a known setting's line
// gets the new value in its place (its comment kept), and the settings the
// file lacks follow at its end. The file keeps its permissions.
TEST(Config, ARewriteKeepsWhatAPersonWroteAndSetsTheValuesInPlace)
{
    struct Case {
        const char *old_text;
        const char *new_start; // the rewritten file starts so
        int appended;          // settings added at the end
    } cases[] = {
        {"# my keys\nspeed = 0   # fast\nmy.own = 5\n\nworm1.left=57\n",
         "# my keys\nspeed = 2   # fast\nmy.own = 5\n\nworm1.left = 30\n", 26},
        // Every line of a setting named twice gets the value.
        {"speed = 0\n  speed=1\n", "speed = 2\nspeed = 2\n", 27},
        // A damaged value is mended.
        {"worm1.left = 3x # left\n", "worm1.left = 30 # left\n", 27},
        // A byte-order mark and Windows line ends stay.
        {"\xEF\xBB\xBFspeed = 0\r\n# c\r\n", "\xEF\xBB\xBFspeed = 2\r\n# c\r\n", 27},
        {"# the last line has no end", "# the last line has no end\n", 28},
        {"", "# KIVO remembers the players' set-up here when it ends.\n", 28},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.old_text);
        ScratchDir dir;
        std::string path = dir.path + "/setup.cfg";
        if (*c.old_text) {
            write_text_file(path, c.old_text);
            chmod(path.c_str(), 0600);
        }
        example_setup();
        save_config(path.c_str());
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, *c.old_text ? 0600u : 0644u);
        std::string text = read_text_file(path);
        ASSERT_EQ(text.rfind(c.new_start, 0), 0u) << text;
        std::string added = text.substr(strlen(c.new_start));
        EXPECT_EQ(line_count(added), c.appended) << added;
        // Added lines end as the file's lines do.
        std::string end = strstr(c.old_text, "\r\n") ? "\r\n" : "\n";
        for (const char *line : {"worm1.enabled = 1", "worm1.right = 31", "gap_size = 1"})
            EXPECT_NE(text.find(line + end), std::string::npos) << line;
        // What was written comes back; only the person's own line is not
        // the program's.
        reset_setup();
        std::string err = load_printing(text);
        EXPECT_EQ(player[0].keyl, 30);
        EXPECT_EQ(data2_2.cur_opt, 2);
        if (text.find("my.own") == std::string::npos) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find("1 damaged or unknown line"), std::string::npos) << err;
        }
    }
}

// A set-up file that a dotfile manager links elsewhere is written where the
// link points, and the link stays.
TEST(Config, ARewriteWritesThroughASymbolicLink)
{
    struct Case {
        const char *link;   // what setup.cfg points at, from the config folder
        const char *target; // the file written, from the scratch folder
    } cases[] = {
        {"../dotfiles/kivo.cfg", "dotfiles/kivo.cfg"},
        {"chain.cfg", "dotfiles/kivo.cfg"}, // chain.cfg -> ../dotfiles/kivo.cfg
        {"@/not-yet/kivo.cfg", "not-yet/kivo.cfg"}, // absolute, to a missing file
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        ScratchDir dir;
        std::filesystem::create_directories(dir.path + "/config");
        std::filesystem::create_directories(dir.path + "/dotfiles");
        write_text_file(dir.path + "/dotfiles/kivo.cfg", "# mine\n");
        std::filesystem::create_symlink("../dotfiles/kivo.cfg", dir.path + "/config/chain.cfg");
        std::string link = c.link[0] == '@' ? dir.path + (c.link + 1) : c.link;
        std::string path = dir.path + "/config/setup.cfg";
        std::filesystem::create_symlink(link, path);
        example_setup();
        save_config(path.c_str());
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(std::filesystem::read_symlink(path), link);
        std::string text = read_text_file(dir.path + "/" + c.target);
        EXPECT_NE(text.find("worm1.left = 30\n"), std::string::npos) << text;
        int files = 0;
        for (const char *folder : {"/config", "/dotfiles"})
            for (auto &e : std::filesystem::directory_iterator(dir.path + folder))
                files += e.is_regular_file() && !e.is_symlink();
        EXPECT_EQ(files, 1); // dotfiles/kivo.cfg and nothing left beside
    }
}

// A run killed between making its temporary file and renaming it leaves
// the file behind; the next write clears such files once they are a minute
// old (a younger one may be another run's, writing now), and nothing else.
TEST(Config, UnfinishedFilesOfKilledRunsAreClearedAtTheNextWrite)
{
    ScratchDir dir;
    std::string path = dir.path + "/setup.cfg";
    struct Case {
        const char *name;
        bool old;
        bool stays;
    } cases[] = {
        {"setup.cfg.unfinished-Ab12Cd", true, false},
        {"setup.cfg.unfinished-zzzzzz", true, false},
        {"setup.cfg.unfinished-Xy34Zw", false, true},
        {"setup.cfg.backup", true, true},
        {"setup.cfg.unfinished-Ab12Cd.mine", true, true},
        {"other.cfg.unfinished-Ab12Cd", true, true},
    };
    for (const Case &c : cases) {
        std::string file = dir.path + "/" + c.name;
        write_text_file(file, "speed = 0\n");
        if (c.old) {
            struct timespec times[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
    }
    example_setup();
    save_config(path.c_str());
    for (const Case &c : cases)
        EXPECT_EQ(std::filesystem::exists(dir.path + "/" + c.name), c.stays) << c.name;
    EXPECT_TRUE(std::filesystem::exists(path));
}

// A named pipe, a device or a folder where the set-up file belongs is never
// replaced: the write is refused with one line, and it stays what it was.
TEST(Config, SomethingThatIsNotARegularFileIsNotReplaced)
{
    ScratchDir dir;
    std::string path = dir.path + "/setup.cfg";
    example_setup();
    auto save_printing = [&] {
        testing::internal::CaptureStderr();
        save_config(path.c_str());
        return testing::internal::GetCapturedStderr();
    };
    std::string err;
    EXPECT_TRUE(named_pipe_read_returns(path, [&] {
        err = save_printing();
        struct stat st;
        EXPECT_TRUE(lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    }));
    EXPECT_EQ(line_count(err), 1) << err;
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;

    std::filesystem::create_symlink("/dev/null", path);
    err = save_printing();
    EXPECT_EQ(line_count(err), 1) << err;
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_symlink(path));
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
    // The person's lines stay as they were; the settings the file lacked
    // follow them.
    std::string text = read_text_file(c.setup);
    EXPECT_EQ(text.rfind(TWO_WORMS, 0), 0u) << text;
    EXPECT_NE(text.find("worm6.computer = 0\n"), std::string::npos) << text;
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

// A named pipe in the set-up file's place: the program neither waits for a
// writer nor replaces it; it starts with the game's own set-up.
TEST(ConfigProgram, ANamedPipeForTheFileDoesNotHoldTheStart)
{
    ConfigRun c;
    EXPECT_TRUE(named_pipe_read_returns(c.setup, [&] {
        c.run(false);
        struct stat st;
        EXPECT_TRUE(lstat(c.setup.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    }));
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_FALSE(c.ended_by_script) << "the first Esc should have ended the program";
    EXPECT_NE(c.result.err.find("cannot read the remembered set-up " + c.setup +
                                ": not a regular file"),
              std::string::npos)
        << c.result.err;
    EXPECT_EQ(c.result.err.find("cannot remember"), std::string::npos)
        << "the one line about the file is all: " << c.result.err;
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
        {"long", "is longer than 64 KB", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ConfigRun c;
        if (std::string(k.what) == "folder")
            std::filesystem::create_directories(c.setup + "/x");
        else if (std::string(k.what) == "long")
            write_text_file(c.setup, TWO_WORMS + std::string(70000, '#') + "\nworm1.enabled = 0\n");
        else
            write_text_file(c.setup, std::string("\x7f\x45LF\0\0\x02\x01\n\xff\xfe", 12) +
                                         TWO_WORMS);
        c.run(false);
        EXPECT_EQ(c.result.status, 0) << c.result.err;
        EXPECT_NE(c.result.err.find(k.err), std::string::npos) << c.result.err;
        EXPECT_EQ(c.ended_by_script, k.two_worms);
    }
}
