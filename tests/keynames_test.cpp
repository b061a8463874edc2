// Key names that follow the keyboard layout: which character becomes which
// name, and the names a window gives the keys. The window runs on SDL's
// dummy video driver, whose layout is the US one: the keys that the game's
// table names for a Nordic keyboard show what they type here.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "i_keyboard.h"
#include "i_keynames.h"
#include "i_system.h"
#include "kscan.h"

TEST(KeyNames, CharactersTheFontCanShowOrSpell)
{
    struct Case {
        long character;
        const char *name; // null: the font cannot show it
    } cases[] = {
        {'a', "A"},    {'z', "Z"},     {'Q', "Q"},    {';', ";"},    {'[', "["},
        {'\\', "\\"},  {'`', "`"},     {'!', "!"},    {0xE5, "\x8F"}, {0xC4, "\x8E"},
        {0xF6, "\x99"}, {0xF8, "OE"},  {0xE6, "AE"},  {0xFC, "UE"},  {0xDF, "SS"},
        {'{', nullptr}, {'~', nullptr}, {0x7F, nullptr}, {0xE9, nullptr}, {0x20AC, nullptr},
    };
    for (const auto &c : cases) {
        char name[4] = "";
        int shown = keynames_of_character(c.character, name);
        EXPECT_EQ(shown, c.name != nullptr) << c.character;
        if (c.name) {
            EXPECT_STREQ(name, c.name) << c.character;
        }
    }
}

TEST(KeyNames, AWindowNamesTheKeysAsItsLayoutTypesThem)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char program[] = "kivo", data_option[] = "--data", data[] = KIVO_DATA_DIR,
         no_config[] = "--no-config";
    char *argv[] = {program, data_option, data, no_config, nullptr};
    I_Init(4, argv);
    struct Case {
        int code;
        const char *name;
    } cases[] = {
        // What the key types on a US keyboard.
        {30, "A"}, {2, "1"}, {12, "-"}, {13, "="}, {26, "["}, {27, "]"}, {39, ";"},
        {40, "'"}, {41, "`"}, {43, "\\"}, {51, ","}, {53, "/"},
        // Keys that type no character keep the table's words.
        {1, "Esc"}, {28, "Enter"}, {57, "Space"}, {42, "Left shift"}, {71, "7 (pad)"},
        {203, "Left arrow"}, {156, "Enter (pad)"},
    };
    for (const auto &c : cases) {
        ASSERT_NE(GetAscii(c.code), nullptr) << c.code;
        EXPECT_STREQ(GetAscii(c.code), c.name) << c.code;
    }
    EXPECT_EQ(GetAscii(0), nullptr);
    EXPECT_EQ(GetAscii(97), nullptr);
}
