// Key names that follow the keyboard layout: what a window says each key
// types, and the names the title shows for them. The window runs on SDL's
// dummy video driver, whose layout is the US one: the keys that the game's
// table names for a Nordic keyboard show what they type here.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "i_keyboard.h"
#include "i_system.h"
#include "title.h"

TEST(KeyNames, AWindowNamesTheKeysAsItsLayoutTypesThem)
{
    EXPECT_EQ(I_KeyLayoutName(30), nullptr) << "no layout before the PC starts";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char program[] = "kivo", data_option[] = "--data", data[] = KIVO_DATA_DIR,
         no_config[] = "--no-config";
    char *argv[] = {program, data_option, data, no_config, nullptr};
    I_Init(4, argv);
    struct Typed {
        int code;
        const char *text; // null: no key of the layout
    } typed[] = {
        {30, "a"}, {39, ";"}, {13, "="}, {28, ""}, {57, ""}, {1, ""}, {203, ""},
        {240, nullptr}, {0, nullptr},
    };
    for (const auto &t : typed) {
        const char *text = I_KeyLayoutName(t.code);
        if (t.text) {
            ASSERT_NE(text, nullptr) << t.code;
            EXPECT_STREQ(text, t.text) << t.code;
        } else {
            EXPECT_EQ(text, nullptr) << t.code;
        }
    }
    struct Case {
        int code;
        const char *name;
    } cases[] = {
        // What the key types on a US keyboard.
        {30, "A"}, {2, "1"}, {12, "-"}, {13, "="}, {26, "["}, {27, "]"}, {39, ";"},
        {40, "'"}, {41, "`"}, {43, "\\"}, {51, ","}, {53, "/"},
        // Keys that type no character keep the table's words, in short form
        // where they are long.
        {1, "Esc"}, {28, "Enter"}, {57, "Space"}, {42, "LShft"}, {71, "Pad7"},
        {203, "Left"}, {156, "PdEnt"},
        // Keys without a name have none here either.
        {0, ""}, {97, ""},
    };
    for (const auto &c : cases) {
        char name[32];
        key_label(c.code, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.code;
    }
}
