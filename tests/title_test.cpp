// TITLE: the front end run in process on the headless PC with the
// committed font and title picture: the worm selection with its cursor and
// key set-up, the Main and Options menus on their records, the text in the
// font, the worm pictures in their colours, and the hand-over of held keys
// between the worm selection, the menus and whatever comes after a visit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game_heap.h"
#include "gkit.h"
#include "i_keyboard.h"
#include "i_system.h"
#include "i_timer.h"
#include "i_video.h"
#include "kivo.h"
#include "key_strokes.h"
#include "kscan.h"
#include "scratch_dir.h"
#include "test_pc.h"
#include "title.h"
#include "title_screen.h"

namespace {

// The front end's records as the program starts.
void reset_front_end(void)
{
    cur_menu = &Main;
    Main.cur_item = 1;
    Options.cur_item = 2;
    data2_1.cur_opt = 0;
    data2_2.cur_opt = 1;
    data2_3.cur_opt = 1;
    data2_4.cur_opt = 1;
    curs_x = 0;
    big_quit = 0;
}

// Keys are counted in retraces from the visit's start.
struct FrontEnd : ::testing::Test, KeyStrokes {
    playertype worms[6];
    optionstype settings;

    struct KeyEvent {
        int code, down;
        long at;
    };
    std::vector<KeyEvent> script;
    uint64_t visit_start = 0;   // retrace count when the visit began
    uint64_t visit_end = 0;     // and when it returned
    static const int TAIL = 400; // retraces after the last key: the safety Escs

    void SetUp() override
    {
        font_sheet();
        title_picture();
        test_pc_reset(I_MODE_SVGA640);
        InitKScanner();
        memset(worms, 0, sizeof worms);
        settings = {9, 9, 9, 9};
        reset_front_end();
    }
    void TearDown() override
    {
        keyboard_flush_bytes();
        CloseKScanner();
        reset_front_end();
    }

    FrontEnd() : KeyStrokes(4) {}
    void key(int code, int down, long at) override { script.push_back({code, down, at}); }

    // One visit of the front end with the keys scripted so far, followed by
    // a tail of Esc strokes that ends any visit still running (two for a key
    // set-up, then one for the selection or a menu).
    int visit()
    {
        keyboard_flush_bytes();
        memset((void *)keys, 0, sizeof keys);
        return run_visit();
    }
    // The same with the key table as it stands.
    int run_visit()
    {
        tail_at = t + TAIL;
        for (int i = 0; i < 6; i++) {
            script.push_back({ESC, 1, tail_at + 30 * i});
            script.push_back({ESC, 0, tail_at + 30 * i + 4});
        }
        for (const KeyEvent &e : script)
            test_pc_key(e.code, e.down, e.at);
        script.clear();
        t = 4;
        visit_start = I_RetraceCount();
        int result = main_screen(worms, &settings);
        visit_end = I_RetraceCount();
        return result;
    }
    bool ended_by_tail() const { return visit_end >= visit_start + (uint64_t)tail_at; }
    long tail_at = 0;
};

// ----------------------------------------------------------------- the screen

TEST_F(FrontEnd, FirstVisitOpensInWormSelectionWithPulsingFramePromptsAndAllWorms)
{
    EXPECT_EQ(visit(), 0);
    EXPECT_EQ(big_quit, 0);
    EXPECT_EQ(curs_y, 1);
    EXPECT_TRUE(video_display_on());

    EXPECT_TRUE(cursor_frame_on(0)) << save_actual();
    for (int w = 1; w < 6; w++)
        EXPECT_FALSE(cursor_frame_on(w)) << w;
    expect_centred_text("cursor left, right selects worm", 320);
    expect_centred_text("press SPACE to enable/disable worm", 350);
    expect_centred_text("press RETURN to redefine keys", 380);
    expect_centred_text("press ESC to start", 440);
    // Every worm disabled, each in its own colours (worm 0 frame aside).
    for (int w = 1; w < 6; w++)
        EXPECT_TRUE(worm_on_screen(w) == worm_picture(false, w)) << "worm " << w << "; " << save_actual();
    // The title picture above the worm row is untouched.
    EXPECT_EQ(differences(screen_now(), title_picture(), 0, 0, 639, 137), 0);

    // The cursor colour pulses between red and yellow.
    unsigned char dac[3];
    I_GetDac(10, 1, dac);
    EXPECT_EQ(dac[0], 63);
    EXPECT_EQ(dac[2], 0);
    EXPECT_LE(dac[1], 63 * 250 / 256 + 1);
}

TEST_F(FrontEnd, TheMessageAreaIsClearedToColourZeroAroundTheText)
{
    visit();
    Pixels now = screen_now();
    Pixels expected(now.size(), 0);
    paste_text(expected, "cursor left, right selects worm", 320 - 8 * 31, 320);
    paste_text(expected, "press SPACE to enable/disable worm", 320 - 8 * 34, 350);
    paste_text(expected, "press RETURN to redefine keys", 320 - 8 * 29, 380);
    paste_text(expected, "press C for a computer worm", 320 - 8 * 27, 410);
    paste_text(expected, "press ESC to start", 320 - 8 * 18, 440);
    EXPECT_EQ(differences(now, expected, 0, MESS_TOP, 639, 479), 0) << save_actual();
}

// ------------------------------------------------------------ worm selection

TEST_F(FrontEnd, ArrowsMoveTheCursorOneWormPerPressWithinTheRow)
{
    struct Case {
        std::vector<int> keys;
        int hold;
        int expected;
    } cases[] = {
        {{}, 4, 0},
        {{LEFT}, 4, 0},
        {{RIGHT}, 4, 1},
        {{RIGHT}, 40, 1}, // held for many passes: still one worm
        {{RIGHT, RIGHT, LEFT}, 4, 1},
        {{RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT}, 4, 5},
        {{RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, LEFT}, 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.keys.size() << " keys, hold " << c.hold);
        curs_x = 0;
        for (int code : c.keys)
            tap(code, c.hold);
        visit();
        EXPECT_EQ(curs_x, c.expected);
        for (int w = 0; w < 6; w++)
            EXPECT_EQ(cursor_frame_on(w), w == c.expected) << "frame on worm " << w << "; " << save_actual();
    }
}

TEST_F(FrontEnd, LeftAtTheFirstWormStillHasToBeReleasedBeforeAnotherKeyActs)
{
    press(LEFT);
    wait(6);
    tap(SPACE); // while Left is held: nothing
    wait(20);
    release(LEFT);
    visit();
    EXPECT_EQ(curs_x, 0);
    EXPECT_EQ(worms[0].in_game, 0);
}

TEST_F(FrontEnd, SpaceTogglesAWormAndShowsItInItsOwnColours)
{
    taps({RIGHT, RIGHT, SPACE, RIGHT, SPACE, SPACE, RIGHT});
    visit();
    EXPECT_EQ(worms[2].in_game, 1);
    EXPECT_EQ(worms[3].in_game, 0);
    EXPECT_EQ(curs_x, 4);
    EXPECT_TRUE(worm_on_screen(2) == worm_picture(true, 2)) << save_actual();
    EXPECT_TRUE(worm_on_screen(3) == worm_picture(false, 3)) << save_actual();
    EXPECT_TRUE(worm_on_screen(0) == worm_picture(false, 0)) << save_actual();
}

TEST_F(FrontEnd, EscInTheWormSelectionReturnsTheEnabledCountWithoutQuitting)
{
    for (int enabled = 0; enabled <= 6; enabled++) {
        SCOPED_TRACE(enabled);
        for (int w = 0; w < 6; w++)
            worms[w].in_game = w < enabled;
        tap(ESC);
        EXPECT_EQ(visit(), enabled);
        EXPECT_FALSE(ended_by_tail());
        EXPECT_EQ(big_quit, 0);
    }
}

// ------------------------------------------------------------ computer worms

TEST_F(FrontEnd, CCyclesAWormThroughTheThreeStrengthsAndBackToItsKeys)
{
    // After n strokes of C: the strength, whether the worm is enabled, and
    // the band above it (the player's keys come back after the third).
    struct Case {
        int strokes;
        short strength, in_game;
        const char *top, *bottom;
    } cases[] = {
        {1, 1, 1, "CPU", "1"}, {2, 2, 1, "CPU", "2"}, {3, 3, 1, "CPU", "3"},
        {4, 0, 0, "K", "L"},   {5, 1, 1, "CPU", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.strokes);
        memset(worms, 0, sizeof worms);
        worms[2].keyl = KEY_K;
        worms[2].keyr = KEY_L;
        curs_x = 2;
        for (int i = 0; i < c.strokes; i++)
            tap(KEY_C);
        // Once around the cycle of four back to the same state, the first
        // stroke held for many passes: it acts once.
        tap(KEY_C, 40);
        for (int i = 0; i < 3; i++)
            tap(KEY_C);
        tap(RIGHT);
        visit();
        EXPECT_EQ(worms[2].computer_strength, c.strength);
        EXPECT_EQ(worms[2].in_game, c.in_game);
        EXPECT_EQ(worms[2].keyl, KEY_K);
        EXPECT_EQ(worms[2].keyr, KEY_L);
        expect_key_names({{2, {c.top, c.bottom}}});
        // A computer worm is shown as an enabled worm.
        EXPECT_TRUE(worm_on_screen(2) == worm_picture(c.in_game, 2)) << save_actual();
    }
}

TEST_F(FrontEnd, SpaceMakesAComputerWormADisabledPlayersWorm)
{
    worms[0].keyl = KEY_A;
    worms[0].keyr = KEY_S;
    taps({KEY_C, KEY_C, RIGHT, LEFT, SPACE, RIGHT});
    visit();
    EXPECT_EQ(worms[0].computer_strength, 0);
    EXPECT_EQ(worms[0].in_game, 0);
    EXPECT_TRUE(worm_on_screen(0) == worm_picture(false, 0)) << save_actual();
    expect_key_names({{0, {"A", "S"}}});
}

TEST_F(FrontEnd, EnterMakesAComputerWormAnEnabledPlayersWormWithTheNewKeys)
{
    taps({KEY_C, KEY_C, KEY_C, ENTER});
    taps({KEY_K, KEY_L, RIGHT});
    visit();
    EXPECT_EQ(worms[0].computer_strength, 0);
    EXPECT_EQ(worms[0].in_game, 1);
    EXPECT_EQ(worms[0].keyl, KEY_K);
    EXPECT_EQ(worms[0].keyr, KEY_L);
    EXPECT_TRUE(worm_on_screen(0) == worm_picture(true, 0)) << save_actual();
    expect_key_names({{0, {"K", "L"}}});
}

TEST_F(FrontEnd, ComputerWormsCountAsEnabledWorms)
{
    worms[4].in_game = 1;
    taps({KEY_C, RIGHT, KEY_C, KEY_C, KEY_C, KEY_C, ESC});
    EXPECT_EQ(visit(), 2) << "worm 0 a computer worm, worm 1 back to a player's";
    EXPECT_FALSE(ended_by_tail());
}

// ---------------------------------------------------------------- key set-up

TEST_F(FrontEnd, EnterAsksForBothKeysAndShowsTheirNamesAboveTheWorm)
{
    tap(RIGHT);
    tap(ENTER, 12); // held for several passes: still not the left key
    tap(KEY_A);
    tap(LEFT);
    visit();
    EXPECT_EQ(worms[1].keyl, KEY_A);
    EXPECT_EQ(worms[1].keyr, LEFT);
    EXPECT_EQ(curs_x, 1) << "Left arrow taken as a key must not move the cursor";

    // Names centred above the worm, in the two rows of key names, on the title's own
    // background; the prompts are back.
    expect_key_names({{1, {"A", "Left"}}});
    expect_centred_text("cursor left, right selects worm", 320);
}

TEST_F(FrontEnd, AnyKeyCanBeTakenForSteeringEvenTheFrontEndsOwn)
{
    struct Case {
        int left, right;
    } cases[] = {{ESC, SPACE}, {DOWN, ENTER}, {ENTER, ENTER}, {97, 0x2A}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << "/" << c.right);
        taps({ENTER, c.left, c.right});
        visit();
        EXPECT_EQ(worms[0].keyl, c.left);
        EXPECT_EQ(worms[0].keyr, c.right);
        // None of them acted in the selection afterwards: the visit ran on
        // until the closing Esc, in the selection, with worm 0 as it was.
        EXPECT_TRUE(ended_by_tail());
        EXPECT_EQ(big_quit, 0);
        EXPECT_EQ(worms[0].in_game, 0);
    }
}

TEST_F(FrontEnd, AShorterNameReplacesALongerOneWithoutLeftovers)
{
    taps({ENTER, RIGHT_SHIFT, CAPS_LOCK, ENTER, KEY_A, KEY_S});
    visit();
    expect_key_names({{0, {"A", "S"}}});
}

// Whether every pixel of the band that differs from the title picture lies in
// the column of the worm whose names are pasted there (names centred above
// worm w, column WORM_STEP wide around it), and the band shows exactly those
// names.
void expect_names_in_their_columns(const std::vector<std::pair<std::string, std::string>> &names)
{
    Pixels expected = title_picture();
    for (int w = 0; w < 6; w++) {
        int centre = worm_left(w) + WORM_W / 2;
        int column = centre - WORM_STEP / 2;
        for (const std::string &name : {names[w].first, names[w].second}) {
            SCOPED_TRACE("worm " + std::to_string(w) + " \"" + name + "\"");
            EXPECT_GE(centre - 8 * (int)name.size(), column);
            EXPECT_LE(centre + 8 * (int)name.size(), column + WORM_STEP);
            for (char ch : name)
                EXPECT_TRUE(ch > ' ' ? ch <= LAST_GLYPH : ch == ' ') << "a character the font shows";
        }
        paste_text(expected, names[w].first, centre - 8 * (int)names[w].first.size(), KEYL_Y);
        paste_text(expected, names[w].second, centre - 8 * (int)names[w].second.size(), KEYR_Y);
    }
    std::string where;
    EXPECT_EQ(differences(screen_now(), expected, 0, KEYL_Y, 639, KEY_NAMES_BOTTOM, &where), 0)
        << where << "; " << save_actual();
}

TEST_F(FrontEnd, TheFirstRunsBandReadsLeftRightAndCpu)
{
    worms[0].in_game = worms[1].in_game = 1;
    worms[0].keyl = LEFT;
    worms[0].keyr = RIGHT;
    worms[1].computer_strength = 2;
    visit();
    expect_names_in_their_columns({{"Left", "Right"}, {"CPU", "2"}, {"", ""}, {"", ""}, {"", ""}, {"", ""}});
}

TEST_F(FrontEnd, EveryKeyOfTheTableStaysInItsOwnWormsColumn)
{
    // Six keys a visit, in every order of neighbours the table gives; a key
    // set-up of the worm under the cursor draws over its neighbours' names.
    std::vector<int> named;
    for (int code = 0; code < 256; code++)
        if (GetAscii(code))
            named.push_back(code);
    for (size_t first = 0; first < named.size(); first += 6) {
        std::vector<std::pair<std::string, std::string>> names;
        for (int w = 0; w < 6; w++) {
            int left = named[(first + w) % named.size()], right = named[(first + w + 1) % named.size()];
            worms[w].keyl = (short)left;
            worms[w].keyr = (short)right;
            char l[32], r[32];
            key_label(left, l, sizeof l);
            key_label(right, r, sizeof r);
            EXPECT_TRUE(*l || !*GetAscii(left)) << "code " << left << " has a name on the band";
            names.push_back({l, r});
        }
        curs_x = 0;
        taps({RIGHT, RIGHT, RIGHT, ENTER, named[(first + 3) % named.size()], named[(first + 4) % named.size()]});
        visit();
        SCOPED_TRACE("codes from " + std::to_string(named[first]));
        expect_names_in_their_columns(names);
    }
}

TEST(KeyLabel, NamesTheFontCannotShowAreSpelledOut)
{
    struct Case {
        int code;
        const char *label;
    } cases[] = {
        {26, "AA"},         {39, "OE"}, {40, "AE"}, // the code page 437 letters
        {41, ""},           {0, ""},    {97, ""},   {255, ""},
        {200, "Up"},        {55, "Pad*"},           {30, "A"},
        {54, "RShft"},      {57, "Space"},          {13, "'"},
    };
    for (const Case &c : cases) {
        char label[32];
        key_label(c.code, label, sizeof label);
        EXPECT_STREQ(label, c.label) << "code " << c.code;
    }
    char small[3];
    key_label(205, small, sizeof small);
    EXPECT_STREQ(small, "Ri");
}

TEST(KeyLabel, CharactersAKeyboardLayoutTypesAreShownAsTheFontCanShowOrSpellThem)
{
    struct Case {
        long character;
        const char *label; // null: the font can show it neither way
    } cases[] = {
        {'a', "A"},     {'z', "Z"},      {'Q', "Q"},      {';', ";"},     {'[', "["},
        {'\\', "\\"},   {'`', "`"},      {'!', "!"},      {0xE5, "AA"},   {0xC4, "AE"},
        {0xF6, "OE"},   {0xF8, "OE"},    {0xE6, "AE"},    {0xFC, "UE"},   {0xDF, "SS"},
        {' ', nullptr}, {'{', nullptr},  {'~', nullptr},  {0x7F, nullptr}, {0xE9, nullptr},
        {0xF7, nullptr}, {0x20AC, nullptr},
    };
    for (const auto &c : cases) {
        char label[8] = "x";
        int shown = character_label(c.character, label, sizeof label);
        EXPECT_EQ(shown, c.label != nullptr) << c.character;
        EXPECT_STREQ(label, c.label ? c.label : "x") << c.character;
    }
}

TEST_F(FrontEnd, ANordicKeyIsShownSpelledOut)
{
    taps({ENTER, 39, 26});
    visit();
    expect_key_names({{0, {"OE", "AA"}}});
}

// --------------------------------------------------------------------- menus

TEST_F(FrontEnd, DownHeldShowsTheMainMenuWithTheCursorOnGoWorms)
{
    tap(DOWN, 15); // held for several passes of the menu: acts once
    visit();
    EXPECT_EQ(cur_menu, &Main);
    EXPECT_EQ(curs_y, 2);
    EXPECT_EQ(big_quit, 1) << "the closing Esc came in the menu";
    EXPECT_TRUE(menu_cursor_on(2)) << save_actual();
    EXPECT_FALSE(menu_cursor_on(3));
    EXPECT_FALSE(cursor_frame_on(0)) << "the worm frame is taken away";

    Pixels now = screen_now();
    Pixels expected = expected_menu(now, "Main Menu", {"Choose worms", "Go worms!", "Options", "Quit"});
    EXPECT_EQ(differences(now, expected, 0, MESS_TOP, 639, 479), 0) << save_actual();
}

TEST_F(FrontEnd, MovingTheMenuCursorLeavesEveryLineWhole)
{
    // The cursor's inner outline runs along the bottom row of the glyphs;
    // "Options" has letters that reach it.
    taps({DOWN, DOWN, UP, DOWN, DOWN, UP, UP});
    visit();
    EXPECT_EQ(curs_y, 2);
    Pixels now = screen_now();
    Pixels expected = expected_menu(now, "Main Menu", {"Choose worms", "Go worms!", "Options", "Quit"});
    std::string where;
    EXPECT_EQ(differences(now, expected, 0, MESS_TOP, 639, 479, &where), 0) << where << "; " << save_actual();
}

TEST_F(FrontEnd, UpFromGoWormsBringsBackTheSelectionWithFrameAndPrompts)
{
    taps({RIGHT, DOWN, UP});
    visit();
    EXPECT_EQ(curs_y, 1);
    EXPECT_EQ(big_quit, 0) << "the closing Esc came in the worm selection";
    EXPECT_TRUE(cursor_frame_on(1)) << save_actual();
    expect_centred_text("cursor left, right selects worm", 320);
    EXPECT_FALSE(menu_cursor_on(2));
}

TEST_F(FrontEnd, GoWormsNeedsAtLeastTwoEnabledWorms)
{
    for (int enabled = 0; enabled <= 6; enabled++) {
        SCOPED_TRACE(enabled);
        reset_front_end();
        for (int w = 0; w < 6; w++)
            worms[w].in_game = w < enabled;
        taps({DOWN, ENTER});
        int result = visit();
        EXPECT_EQ(result, enabled);
        if (enabled >= 2) {
            EXPECT_FALSE(ended_by_tail());
            EXPECT_EQ(big_quit, 0);
        } else { // the menu stayed until the closing Esc
            EXPECT_TRUE(ended_by_tail());
            EXPECT_EQ(big_quit, 1);
            EXPECT_TRUE(menu_cursor_on(2));
        }
    }
}

TEST_F(FrontEnd, EveryWayOutOfTheMenus)
{
    struct Case {
        const char *name;
        std::vector<int> keys;
        short big_quit;
    } cases[] = {
        {"Esc in the Main menu", {DOWN, ESC}, 1},
        {"Esc in the Options menu", {DOWN, DOWN, ENTER, ESC}, 1},
        {"Quit", {DOWN, DOWN, DOWN, ENTER}, 1},
        {"Go worms!", {DOWN, ENTER}, 0},
        {"Esc in the worm selection", {ESC}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_front_end();
        worms[0].in_game = worms[1].in_game = 1;
        for (int code : c.keys)
            tap(code);
        EXPECT_EQ(visit(), 2);
        EXPECT_FALSE(ended_by_tail());
        EXPECT_EQ(big_quit, c.big_quit);
    }
}

TEST_F(FrontEnd, MenuKeysOtherThanTheFourDoNothing)
{
    worms[0].in_game = worms[1].in_game = 1;
    taps({DOWN, PAD_ENTER, SPACE, LEFT, KEY_A});
    visit();
    EXPECT_TRUE(ended_by_tail());
    EXPECT_EQ(cur_menu, &Main);
    EXPECT_EQ(curs_y, 2);
    EXPECT_TRUE(menu_cursor_on(2));
}

TEST_F(FrontEnd, CursorStopsAtTheEndsOfAMenu)
{
    taps({DOWN, DOWN, DOWN, DOWN, DOWN});
    visit();
    EXPECT_EQ(curs_y, 4);
    EXPECT_TRUE(menu_cursor_on(4)) << save_actual();

    reset_front_end();
    taps({DOWN, DOWN, ENTER, UP, UP, UP});
    visit();
    EXPECT_EQ(cur_menu, &Options);
    EXPECT_EQ(curs_y, 1);
    EXPECT_TRUE(menu_cursor_on(1)) << save_actual();
    EXPECT_FALSE(menu_cursor_on(2));
}

TEST_F(FrontEnd, SubMenusRememberTheLineTheyWereLeftFrom)
{
    taps({DOWN, DOWN, ENTER}); // Options: first time on "hole points : "
    visit();
    EXPECT_EQ(cur_menu, &Options);
    EXPECT_EQ(curs_y, 2);
    EXPECT_EQ(Main.cur_item, 3);

    reset_front_end();
    taps({DOWN, DOWN, ENTER, UP, ENTER}); // back: on "Options"
    visit();
    EXPECT_EQ(cur_menu, &Main);
    EXPECT_EQ(curs_y, 3);
    EXPECT_EQ(Options.cur_item, 1);
    EXPECT_TRUE(menu_cursor_on(3));

    reset_front_end();
    taps({DOWN, DOWN, ENTER, UP, ENTER, ENTER}); // in again: on "Go back..."
    visit();
    EXPECT_EQ(cur_menu, &Options);
    EXPECT_EQ(curs_y, 1);
}

TEST_F(FrontEnd, ChoicesCycleAndBecomeTheSettingsKeptAcrossVisits)
{
    worms[2].in_game = worms[5].in_game = 1;
    taps({DOWN, DOWN, ENTER,          // Options, on hole points
          ENTER,                      // none -> one
          DOWN, ENTER, ENTER,         // speed normal -> frantic -> slow
          DOWN, ENTER,                // gap spacing normal -> far apart
          DOWN, ENTER, ENTER, ENTER,  // gap size normal -> large -> small -> normal
          UP, UP, UP, UP, ENTER,      // back to the Main menu, on Options
          UP, ENTER});                // Go worms!
    EXPECT_EQ(visit(), 2);
    EXPECT_FALSE(ended_by_tail());
    EXPECT_EQ(settings.hole_points, 1);
    EXPECT_EQ(settings.speed, 0);
    EXPECT_EQ(settings.hole_spacing, 2);
    EXPECT_EQ(settings.hole_size, 1);

    // The next visit opens in the worm selection and shows the same choices.
    settings = {9, 9, 9, 9};
    taps({DOWN, DOWN, ENTER});
    visit();
    EXPECT_EQ(settings.hole_points, 1);
    EXPECT_EQ(settings.speed, 0);
    EXPECT_EQ(settings.hole_spacing, 2);
    EXPECT_EQ(settings.hole_size, 1);
    Pixels now = screen_now();
    Pixels expected = expected_menu(now, "Options",
                                    {"Go back to main menu", "hole points : one", "speed : slow",
                                     "gap spacing : far apart", "gap size : normal"});
    EXPECT_EQ(differences(now, expected, 0, MESS_TOP, 639, 479), 0) << save_actual();
    EXPECT_TRUE(menu_cursor_on(1));
}

TEST_F(FrontEnd, HolePointsOfferTwoChoicesTheOthersThree)
{
    struct Case {
        int line;
        DataChoice *choice;
        std::vector<short> sequence;
    } cases[] = {
        {2, &data2_1, {1, 0, 1}},
        {3, &data2_2, {2, 0, 1}},
        {4, &data2_3, {2, 0, 1}},
        {5, &data2_4, {2, 0, 1}},
    };
    for (const Case &c : cases) {
        for (size_t n = 0; n < c.sequence.size(); n++) {
            SCOPED_TRACE(::testing::Message() << "line " << c.line << ", " << n + 1 << " Enters");
            reset_front_end();
            taps({DOWN, DOWN, ENTER});
            for (int i = 2; i < c.line; i++)
                tap(DOWN);
            for (size_t i = 0; i <= n; i++)
                tap(ENTER);
            visit();
            EXPECT_EQ(c.choice->cur_opt, c.sequence[n]);
        }
    }
}

// ---------------------------------------------------------- held-key hand-overs

TEST_F(FrontEnd, KeysHeldWhenTheFrontEndOpensDoNotActUntilPressedAgain)
{
    // Space that ended the win sequence, Esc that ended a match, and a turn
    // key on an arrow are still down when the title comes up.
    worms[0].in_game = worms[1].in_game = 1;
    for (int code : {SPACE, ESC, RIGHT})
        test_pc_key(code, 1, 1);
    test_pc_retraces(2);
    ASSERT_TRUE(IsKeyDown(SPACE) && IsKeyDown(ESC) && IsKeyDown(RIGHT));
    wait(30);
    for (int code : {SPACE, ESC, RIGHT})
        release(code);
    wait(10);
    tap(SPACE); // a fresh press acts
    int result = run_visit();
    EXPECT_TRUE(ended_by_tail());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(curs_x, 0);
    EXPECT_EQ(worms[0].in_game, 0) << "only the fresh Space toggled worm 0";
}

TEST_F(FrontEnd, TheVisitEndsOnlyAfterTheEscThatEndedItIsReleased)
{
    worms[0].in_game = worms[1].in_game = 1;
    tap(ESC, 50);
    EXPECT_EQ(visit(), 2);
    EXPECT_FALSE(IsKeyDown(ESC));
    EXPECT_GE(visit_end, visit_start + 4 + 50);
}

TEST_F(FrontEnd, GoWormsHandsOverNoHeldKey)
{
    worms[0].in_game = worms[1].in_game = 1;
    tap(DOWN);
    tap(ENTER, 30);
    EXPECT_EQ(visit(), 2);
    for (int code = 0; code < 256; code++)
        EXPECT_FALSE(IsKeyDown(code)) << code;
}

// ------------------------------------------------------------- missing files

TEST_F(FrontEnd, WithoutTheTitlePictureTheVisitShowsNothingAndKeepsTheSettings)
{
    // With worms enabled no menu could ever end their matches: the visit
    // says so; with none the program ends as from the menus.
    struct Case {
        int enabled;
        int result;
    } cases[] = {{1, TITLE_MISSING}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enabled);
        memset(worms, 0, sizeof worms);
        worms[1].in_game = worms[4].in_game = (short)c.enabled;
        data2_2.cur_opt = 2;
        int result;
        {
            ScratchDir dir; // the font alone
            std::filesystem::copy_file(KIVO_DATA_DIR "/" FONT_FILE, FONT_FILE);
            result = visit();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(settings.speed, 9);
        EXPECT_EQ(settings.hole_points, 9);
        EXPECT_FALSE(video_display_on());
        EXPECT_TRUE(visit_end - visit_start < 5) << "no menu ran";
        for (int code = 32; code <= 122; code++)
            EXPECT_EQ(letblk[code], nullptr) << "the font is given back";
    }
}

// ---------------------------------------------------------------------- font

TEST_F(FrontEnd, TheFontHoldsCodes32To122AndDrawsOthersAsABlank)
{
    load_font();
    EXPECT_FALSE(video_display_on()) << "the sheet is never seen";
    for (int code = 0; code < 128; code++)
        EXPECT_EQ(letblk[code] != nullptr, code >= 32 && code <= 122) << code;
    drwfillbox(SET, 5, 0, 200, 639, 300);
    drawstr(SET, 1, 0, "K\x8F{~\x7f", 100, 200);
    Pixels expected = screen_now();
    paste_text(expected, "K    ", 100, 200);
    EXPECT_EQ(differences(screen_now(), expected, 0, 200, 639, 300), 0) << save_actual();
    free_font();
    for (int code = 0; code < 128; code++)
        EXPECT_EQ(letblk[code], nullptr) << code;
}

TEST(ConvCols, CopiesABlockThroughTheColourTable)
{
    RasterBlock *src = (RasterBlock *)malloc(4 + 6);
    src->width = 2; // three columns
    src->height = 1; // two rows
    const unsigned char pixels[6] = {0, 16, 17, 18, 19, 255};
    memcpy(src->data, pixels, 6);
    unsigned char table[256];
    for (int i = 0; i < 256; i++)
        table[i] = (unsigned char)(255 - i);
    RasterBlock *copy = conv_cols(src, table);
    EXPECT_EQ(copy->width, 2);
    EXPECT_EQ(copy->height, 1);
    const unsigned char expected[6] = {255, 239, 238, 237, 236, 0};
    EXPECT_EQ(memcmp(copy->data, expected, 6), 0);
    game_heap_free(copy); // the game's block, from the game's heap
    free(src);
}

} // namespace
