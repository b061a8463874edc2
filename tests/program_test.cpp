// The whole program as a player meets it, run headless from the processor
// message to the farewell with scripted keys: the title with its worm
// selection, key set-up and menus, matches with the worms, keys and options
// chosen there, the way back to the title, and the ways out, orderly or
// fatal. Screenshots (.pcx, palette indices kept) are read back into the
// test's own headless screen and held to the title's layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gkit.h"
#include "key_strokes.h"
#include "run_program.h"
#include "test_pc.h"
#include "trace_lines.h"
#include "title.h"
#include "title_screen.h"

namespace {

const char FAREWELL[] = "Thanks for playing KIVO\n\n";
const char START_UP[] = "You've got a 486 of some sort, that's ok...\n"
                        "sounds setting up.....sounds set up\n";

// One run of the program with a key script built step by step. Times are
// retraces counted from the moment the title first shows.
struct Session : KeyStrokes {
    std::string dir = make_temp_dir();
    std::string data = KIVO_DATA_DIR;
    std::string script;
    std::vector<std::string> files;
    std::string trace;
    std::vector<std::string> options; // launcher options beyond the usual
    bool one_stream = false;           // standard error into standard output
    ProgramRun result;

    // The retrace at which the first title shows, after the intro: found
    // once from a run that leaves at once.
    static long title_shown(void)
    {
        static long shown = -1;
        if (shown < 0) {
            Session probe;
            probe.script = "";
            for (int at = 100; at < 5000; at += 50)
                probe.script += std::to_string(at) + " press 1\n" + std::to_string(at + 5) + " release 1\n";
            probe.run_script();
            size_t mode = probe.trace.find("\"mode\":257");
            size_t on = probe.trace.find("\"event\":\"display_on\"", mode);
            shown = retrace_of(probe.trace.substr(probe.trace.rfind('\n', on) + 1));
        }
        return shown;
    }

    void line(long at, const std::string &command)
    {
        script += std::to_string(title_shown() + at) + " " + command + "\n";
    }
    Session() : KeyStrokes(10) {}
    void key(int code, int down, long at) override
    {
        line(at, (down ? "press " : "release ") + std::to_string(code));
    }
    std::string shot(const std::string &name)
    {
        std::string path = dir + "/" + name + ".pcx";
        line(t, "shot " + path);
        files.push_back(path);
        wait(1);
        return path;
    }

    // Data folder with every file of the game but `missing`, and `broken`
    // replaced by a few bytes that are no picture.
    void data_without(const std::string &missing, const std::string &broken = "")
    {
        data = dir + "/data";
        std::filesystem::create_directory(data);
        for (const auto &entry : std::filesystem::directory_iterator(KIVO_DATA_DIR)) {
            std::string name = entry.path().filename().string();
            if (name == missing)
                continue;
            if (name == broken)
                write_text_file(data + "/" + name, "not a picture");
            else
                std::filesystem::create_symlink(entry.path(), data + "/" + name);
        }
    }

    ProgramRun run_script(void)
    {
        std::string keys = dir + "/keys.txt", trace_path = dir + "/trace.jsonl";
        write_text_file(keys, script);
        std::vector<std::string> args = {"--headless", "--cpu", "486", "--data", data,
                                         "--script", keys, "--trace", trace_path};
        args.insert(args.end(), options.begin(), options.end());
        result = run_program(KIVO_BINARY, args, {}, one_stream);
        trace = read_text_file(trace_path);
        unlink(keys.c_str());
        unlink(trace_path.c_str());
        return result;
    }

    // Loads a screenshot into the test's own screen.
    bool show(const std::string &path)
    {
        font_sheet(); // read before, as they use the same screen
        title_picture();
        test_pc_reset(I_MODE_SVGA640);
        int w = 0, h = 0, colours = 0;
        RGB palette[256];
        if (pcxgetinfo(path.c_str(), &w, &h, &colours, palette) != PCX_OK || w != 640 || h != 480)
            return false;
        pcxput(SET, 0, 0, path.c_str());
        return true;
    }

    ~Session()
    {
        std::filesystem::remove_all(dir);
    }
};

// The worm row as it must look: each worm enabled or not in its colours and
// the frame on worm `cursor`.
void expect_worm_row(const std::vector<bool> &enabled, int cursor)
{
    for (int w = 0; w < 6; w++) {
        EXPECT_EQ(cursor_frame_on(w), w == cursor) << "frame on worm " << w;
        if (w != cursor) {
            EXPECT_TRUE(worm_on_screen(w) == worm_picture(enabled[w], w)) << "worm " << w << "; " << save_actual();
        }
    }
}

void expect_prompts(void)
{
    expect_centred_text("cursor left, right selects worm", 320);
    expect_centred_text("press SPACE to enable/disable worm", 350);
    expect_centred_text("press RETURN to redefine keys", 380);
}

// The message area shows only the one centred message at y 373.
void expect_single_message(const std::string &text)
{
    Pixels expected(640 * 480, 0);
    paste_text(expected, text, 320 - 8 * (int)text.size(), 373);
    EXPECT_EQ(differences(screen_now(), expected, 0, MESS_TOP, 639, 479), 0) << save_actual();
}

void expect_menu(const char *title, const std::vector<const char *> &lines, int cursor)
{
    Pixels now = screen_now();
    Pixels expected = expected_menu(now, title, lines);
    std::string where;
    EXPECT_EQ(differences(now, expected, 0, MESS_TOP, 639, 479, &where), 0) << where << "; " << save_actual();
    EXPECT_TRUE(menu_cursor_on(cursor)) << "menu cursor on line " << cursor;
}

// Pixels of worm w's four colours inside the play field.
int worm_pixels_in_field(int w)
{
    int n = 0;
    for (int y = 10; y <= 470; y++)
        for (int x = 10; x <= 551; x++) {
            int c = getpoint(x, y);
            n += c >= 16 + 4 * w && c <= 19 + 4 * w;
        }
    return n;
}

// The trace ends with the keyboard routine, the text mode and the sound
// given back, in that order, and then the exit with the status.
void expect_orderly_end(const std::string &trace, int status)
{
    std::vector<std::string> lines = lines_of(trace);
    ASSERT_GE(lines.size(), 4u);
    size_t n = lines.size();
    EXPECT_NE(lines[n - 4].find("\"vector\":9,\"bios\":true"), std::string::npos) << lines[n - 4];
    EXPECT_NE(lines[n - 3].find("\"mode\":3"), std::string::npos) << lines[n - 3];
    EXPECT_NE(lines[n - 2].find("soundkit_stop"), std::string::npos) << lines[n - 2];
    EXPECT_NE(lines[n - 1].find("\"exit\",\"status\":" + std::to_string(status)), std::string::npos)
        << lines[n - 1];
}

const std::vector<const char *> MAIN_LINES = {"Choose worms", "Go worms!", "Options", "Quit"};

TEST(Program, APlayerSetsUpTwoWormsPlaysAndFindsEverythingAsItWasAfterTheMatch)
{
    Session s;
    std::string title = s.shot("title");
    s.taps({SPACE, RIGHT, SPACE, ENTER});
    std::string hit_left = s.shot("hit-left");
    s.tap(KEY_K);
    std::string hit_right = s.shot("hit-right");
    s.taps({KEY_L, LEFT, ENTER, KEY_A, KEY_S});
    std::string keys_set = s.shot("keys-set");
    s.tap(DOWN, 12);
    std::string main_menu = s.shot("main-menu");
    s.taps({DOWN, ENTER});
    std::string options = s.shot("options");
    s.taps({DOWN, ENTER}); // speed : frantic
    std::string frantic = s.shot("frantic");
    s.taps({UP, UP, ENTER, UP});
    std::string on_go = s.shot("on-go");
    s.tap(ENTER);
    s.wait(300);
    std::string match = s.shot("match");
    s.tap(ESC, 8);
    s.wait(400);
    std::string title_again = s.shot("title-again");
    s.taps({DOWN, DOWN, ENTER});
    std::string options_again = s.shot("options-again");
    s.tap(ESC);

    ProgramRun run = s.run_script();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(START_UP, 0), 0u) << run.out;
    EXPECT_EQ(run.out.find(FAREWELL), strlen(START_UP)) << run.out;
    ASSERT_EQ(events(s.trace, "\"event\":\"screenshot\"").size(), s.files.size());

    ASSERT_TRUE(s.show(title));
    expect_worm_row({false, false, false, false, false, false}, 0);
    expect_key_names({});
    expect_prompts();

    ASSERT_TRUE(s.show(hit_left));
    expect_worm_row({true, true, false, false, false, false}, 1);
    expect_single_message("Hit key for LEFT");

    ASSERT_TRUE(s.show(hit_right));
    expect_key_names({{1, {"K", ""}}});
    expect_single_message("Hit key for RIGHT");

    // The two worms set up, the cursor back on the first: so after the keys,
    // and so again when the match is over.
    auto expect_two_worms_set_up = [] {
        expect_worm_row({true, true, false, false, false, false}, 0);
        expect_key_names({{0, {"A", "S"}}, {1, {"K", "L"}}});
        expect_prompts();
    };
    ASSERT_TRUE(s.show(keys_set));
    expect_two_worms_set_up();

    ASSERT_TRUE(s.show(main_menu));
    expect_menu("Main Menu", MAIN_LINES, 2);
    EXPECT_FALSE(cursor_frame_on(0));

    const std::vector<const char *> options_start = {"Go back to main menu", "hole points : none",
                                                     "speed : normal", "gap spacing : normal",
                                                     "gap size : normal"};
    ASSERT_TRUE(s.show(options));
    expect_menu("Options", options_start, 2);

    std::vector<const char *> options_frantic = options_start;
    options_frantic[2] = "speed : frantic";
    ASSERT_TRUE(s.show(frantic));
    expect_menu("Options", options_frantic, 3);

    ASSERT_TRUE(s.show(on_go));
    expect_menu("Main Menu", MAIN_LINES, 2);

    // The match has the two worms, and only them.
    ASSERT_TRUE(s.show(match));
    EXPECT_GT(worm_pixels_in_field(0), 50) << save_actual();
    EXPECT_GT(worm_pixels_in_field(1), 50) << save_actual();
    for (int w = 2; w < 6; w++)
        EXPECT_EQ(worm_pixels_in_field(w), 0) << w;

    ASSERT_TRUE(s.show(title_again));
    expect_two_worms_set_up();

    ASSERT_TRUE(s.show(options_again));
    expect_menu("Options", options_frantic, 1);

    EXPECT_EQ(events(s.trace, "\"sound\":0,").size(), 1u) << "one round was started";
}

TEST(Program, TheChosenSpeedReachesTheMatch)
{
    // Same keys at the same times but for the speed line: slow, then frantic.
    int counts[2];
    for (int frantic = 0; frantic <= 1; frantic++) {
        Session s;
        s.taps({SPACE, RIGHT, SPACE, DOWN, DOWN, ENTER, DOWN});
        s.taps({ENTER, frantic ? KEY_A : ENTER}); // normal -> frantic -> slow
        s.taps({UP, UP, ENTER, UP, ENTER});
        s.wait(60 + 150);
        std::string match = s.shot("match");
        s.tap(ESC);
        s.wait(400);
        s.taps({DOWN, DOWN, DOWN, ENTER});
        ProgramRun run = s.run_script();
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(s.show(match));
        counts[frantic] = worm_pixels_in_field(0) + worm_pixels_in_field(1);
    }
    EXPECT_GT(counts[0], 100);
    // 0.7 against 0.4 pixels a frame.
    EXPECT_GT(counts[1], counts[0] * 3 / 2);
}

// ------------------------------------------------------------ held-key hand-overs

TEST(Program, EscHeldFromTheMatchIntoTheTitleNeitherStartsAMatchNorLeaves)
{
    Session s;
    s.taps({SPACE, RIGHT, SPACE, DOWN, ENTER});
    s.wait(200);
    s.press(ESC);
    s.wait(500); // past the wipe and the pause: the title is up
    std::string title = s.shot("title-with-esc-held");
    s.release(ESC);
    s.wait(20);
    s.taps({DOWN, DOWN, DOWN, ENTER});

    ProgramRun run = s.run_script();
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(FAREWELL), std::string::npos);
    EXPECT_EQ(events(s.trace, "\"sound\":0,").size(), 1u) << "no second match";
    ASSERT_TRUE(s.show(title));
    expect_worm_row({true, true, false, false, false, false}, 1);
    expect_prompts();
}

TEST(Program, EnterOfGoWormsHeldDelaysTheMatchUntilItIsReleased)
{
    Session s;
    s.taps({SPACE, RIGHT, SPACE, DOWN});
    s.press(ENTER);
    s.wait(90);
    long released = s.t;
    s.release(ENTER);
    s.wait(400);
    s.tap(ESC);
    s.wait(400);
    s.taps({DOWN, DOWN, DOWN, ENTER});

    ProgramRun run = s.run_script();
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> start = events(s.trace, "\"sound\":0,");
    ASSERT_EQ(start.size(), 1u);
    // The play screen comes after the release; the start signal a second
    // after the first frame.
    EXPECT_GE(retrace_of(start[0]), Session::title_shown() + released + 60);
}

TEST(Program, SpaceThatEndsTheWinSequenceDoesNotToggleAWormOnTheTitle)
{
    Session s;
    s.taps({SPACE, RIGHT, SPACE, DOWN, ENTER});
    s.wait(30000); // the worms run into walls until one has won
    s.press(SPACE);
    s.wait(200); // past the one-second pause: the title is up
    std::string title = s.shot("title-with-space-held");
    s.release(SPACE);
    s.wait(20);
    s.taps({DOWN, DOWN, DOWN, ENTER});

    ProgramRun run = s.run_script();
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(events(s.trace, "\"sound\":9,").size(), 1u) << "the match was won";
    ASSERT_TRUE(s.show(title));
    expect_worm_row({true, true, false, false, false, false}, 1);
}

TEST(Program, ComputerWormsPlayAMatchToTheWinAndTheTitleComesBackAsItWasSet)
{
    // Worm 0 a computer worm of strength 1, worm 1 of strength 3; nobody
    // touches a turn key. Space is held all through the match, so the win
    // sequence ends as soon as it starts.
    Session s;
    s.taps({KEY_C, RIGHT, KEY_C, KEY_C, KEY_C});
    std::string title = s.shot("title");
    s.taps({DOWN, ENTER});
    long match_start = s.t;
    s.press(SPACE);
    s.wait(150000); // far longer than the match takes (about 50000)
    long space_up = s.t;
    s.release(SPACE);
    s.wait(20);
    std::string title_again = s.shot("title-again");
    s.taps({DOWN, DOWN, DOWN, ENTER});

    ProgramRun run = s.run_script();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> wins = events(s.trace, "\"sound\":9,");
    ASSERT_EQ(wins.size(), 1u) << "the match was won";
    long won_at = retrace_of(wins[0]) - Session::title_shown();
    EXPECT_GT(won_at, match_start + 10 * 60) << "ten rounds at least";
    EXPECT_LT(won_at, space_up);
    EXPECT_GE(events(s.trace, "\"sound\":1,").size(), 10u) << "a death ends every round";

    for (const std::string &shot : {title, title_again}) {
        SCOPED_TRACE(shot);
        ASSERT_TRUE(s.show(shot));
        expect_worm_row({true, true, false, false, false, false}, 1);
        expect_key_names({{0, {"CPU", "1"}}, {1, {"CPU", "3"}}});
    }
    ASSERT_TRUE(s.show(title_again));
    expect_prompts();
    expect_centred_text("press C for a computer worm", 410);
}

// ------------------------------------------------------------------- ways out

TEST(Program, EveryWayOutOfTheFrontEndEndsInOrderWithTheFarewell)
{
    struct Case {
        const char *name;
        std::vector<int> keys;
        bool quit_by_window;
    } cases[] = {
        {"Esc in the worm selection with no worm", {ESC}, false},
        {"Esc in the Main menu", {DOWN, ESC}, false},
        {"Esc in the Options menu", {DOWN, DOWN, ENTER, ESC}, false},
        {"Quit", {DOWN, DOWN, DOWN, ENTER}, false},
        {"window closed in the worm selection", {}, true},
        {"window closed while a key is asked for", {ENTER}, true},
        {"window closed in a menu", {DOWN}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        for (int code : c.keys)
            s.tap(code);
        if (c.quit_by_window)
            s.line(s.t + 20, "quit");
        ProgramRun run = s.run_script();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind(START_UP, 0), 0u) << run.out;
        EXPECT_EQ(run.out.find(FAREWELL), strlen(START_UP)) << run.out;
        // Keyboard, video mode and sound given back, then the exit; all
        // within moments of the last key.
        expect_orderly_end(s.trace, 0);
        EXPECT_LE(retrace_of(lines_of(s.trace).back()), Session::title_shown() + s.t + 25);
    }
}

TEST(Program, AnUnreadableFontEndsWithStatus255AfterGivingEverythingBack)
{
    struct Case {
        const char *missing, *broken;
    } cases[] = {{"data.001", ""}, {"", "data.001"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.missing) + c.broken);
        Session s;
        s.data_without(c.missing, c.broken);
        ProgramRun run = s.run_script();
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, "Error opening pcx file data.001\n");
        EXPECT_EQ(run.out, START_UP);
        expect_orderly_end(s.trace, 255);
    }
}

// Standard output and standard error on one file, as on a console: every
// line stands where it was written, the start-up lines before the error.
TEST(Program, TheConsoleShowsTheLinesInTheOrderTheyWereWritten)
{
    struct Case {
        std::vector<std::string> options;
        const char *intro_line;
    } cases[] = {{{}, ""}, {{"--no-vga"}, "Not a vga/mcga display\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intro_line);
        Session s;
        s.data_without("data.001");
        s.options = c.options;
        s.one_stream = true;
        ProgramRun run = s.run_script();
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, std::string(START_UP) + c.intro_line + "Error opening pcx file data.001\n");
    }
}

TEST(Program, WithoutTheTitlePictureTheFirstVisitEndsTheProgramQuietly)
{
    Session s;
    s.data_without("data.002");
    ProgramRun run = s.run_script();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find(FAREWELL), strlen(START_UP)) << run.out;
    size_t graphics = s.trace.find("\"mode\":257");
    ASSERT_NE(graphics, std::string::npos);
    EXPECT_EQ(s.trace.find("display_on", graphics), std::string::npos) << "nothing was shown";
}

TEST(Program, WithoutTheTitlePictureEnabledWormsEndTheProgramWithTheMissingFileNamed)
{
    Session s;
    s.data_without("data.002");
    s.script = "0 setup worm1.enabled = 1\n0 setup worm2.enabled = 1\n0 setup worm2.computer = 2\n";
    ProgramRun run = s.run_script();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Can't find file data.002: the title and its menus cannot be shown\n");
    EXPECT_EQ(run.out.find(FAREWELL), std::string::npos) << run.out;
}

} // namespace

// ------------------------------------------------------------- a long evening

// Six worms, one with keys of its own, every option changed, three matches
// won one after the other (Space held through each match ends its win
// sequence at once), back to the title and out by the menu: on each kind of
// sound card, with everything given back in order at the end.
TEST(Program, ALongSessionOfThreeMatchesEndsInOrderOnEveryCard)
{
    const long MATCH_RETRACES = 30000;  // more than the matches take
    for (uint8_t card : {1, 0, 5}) {
        SCOPED_TRACE("card " + std::to_string(card));
        Session s;
        s.data_without("SOUND.CFG");
        const uint8_t setup[8] = {card, 0, 0x20, 0x02, 7, 1, 0x44, 0xAC};
        std::ofstream(s.data + "/SOUND.CFG", std::ios::binary).write((const char *)setup, 8);
        s.tap(SPACE);
        for (int worm = 1; worm < 6; worm++)
            s.taps({RIGHT, SPACE});
        s.taps({ENTER, KEY_K, KEY_L});
        s.tap(DOWN, 12);
        s.taps({DOWN, ENTER});                     // Options, on "hole points"
        s.taps({ENTER, DOWN, ENTER, DOWN, ENTER, DOWN, ENTER});
        s.taps({UP, UP, UP, UP, ENTER, UP, ENTER}); // back, "Go worms!"
        for (int match = 0; match < 3; match++) {
            if (match > 0)
                s.tap(ESC);  // from the worm selection straight into a match
            s.press(SPACE);
            s.wait(MATCH_RETRACES);
            s.release(SPACE);
            s.wait(20);
        }
        s.taps({DOWN, DOWN, DOWN, ENTER});

        ProgramRun run = s.run_script();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find(FAREWELL), strlen(START_UP)) << run.out;
        EXPECT_EQ(events(s.trace, "\"sound\":9,").size(), 3u) << "three matches were won";
        expect_orderly_end(s.trace, 0);
    }
}
