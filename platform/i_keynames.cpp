// Key names that follow the keyboard layout in use: a backend that knows
// which character the layout puts on each key position (SDL's, in
// i_sdl_keynames.cpp; the page's, from the browser) lets a key show what it types (";" on a US keyboard,
// "Ö" on a Nordic one) instead of the one layout the game's key table names.
#include <stdio.h>

#include "i_backend.h"
#include "i_keyboard.h"
#include "i_keymap.h"
#include "i_keynames.h"

// The font holds the characters from '!' to 'z'.
static const long FIRST_SHOWN = '!';
static const long LAST_SHOWN = 'z';

// Letters beyond ASCII that keyboards of Latin-script languages carry on
// their own keys: the three the key table writes as code page 437 bytes,
// and the others spelled as machine-readable passports spell them.
static const struct {
    long character;
    const char *name;
} spelled_letters[] = {
    {0xE5, "\x8F"}, {0xE4, "\x8E"}, {0xF6, "\x99"}, // å ä ö
    {0xC5, "\x8F"}, {0xC4, "\x8E"}, {0xD6, "\x99"}, // Å Ä Ö
    {0xF8, "OE"},   {0xD8, "OE"},                   // ø Ø
    {0xE6, "AE"},   {0xC6, "AE"},                   // æ Æ
    {0xFC, "UE"},   {0xDC, "UE"},                   // ü Ü
    {0xDF, "SS"},                                   // ß
};

int keynames_of_character(long character, char *out)
{
    if (character >= 'a' && character <= 'z')
        character += 'A' - 'a';
    if (character >= FIRST_SHOWN && character <= LAST_SHOWN) {
        out[0] = (char)character;
        out[1] = 0;
        return 1;
    }
    for (const auto &s : spelled_letters) {
        if (s.character == character) {
            snprintf(out, 4, "%s", s.name);
            return 1;
        }
    }
    return 0;
}

// Where the layout leaves a key without a character of its own (a dead
// key, a character the font lacks), a table name that would spill into the
// neighbours' columns has a short form of the same meaning.
static const struct {
    int code;
    const char *name;
} short_names[] = {
    {13, "'"}, // "Apostrophe"
};

const char *keynames_layout_name(int code, long character)
{
    static char names[256][4];
    if (code < 0 || code > 255)
        return nullptr;
    // Space and the control characters (Enter, Tab, Esc...) keep their words.
    if (character > ' ' && keynames_of_character(character, names[code]))
        return names[code];
    for (const auto &s : short_names)
        if (s.code == code)
            return s.name;
    return nullptr;
}

const char *I_KeyLayoutName(int code)
{
    // Before the machine starts no layout is known.
    if (!backend || !backend->layout_key_name)
        return nullptr;
    return backend->layout_key_name(code);
}
