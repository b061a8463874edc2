// Key names that follow the keyboard layout in use: SDL knows which
// character the layout puts on each key position, so a key shows what it
// types (";" on a US keyboard, "Ö" on a Nordic one) instead of the one
// layout the game's key table names.
#include <SDL.h>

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

// Where the layout leaves a key without a character of its own (a dead
// key, a character the font lacks), a table name that would spill into the
// neighbours' columns has a short form of the same meaning.
static const struct {
    int code;
    const char *name;
} short_names[] = {
    {13, "'"}, // "Apostrophe"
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
            SDL_strlcpy(out, s.name, 4);
            return 1;
        }
    }
    return 0;
}

static int scancode_of(int code)
{
    for (int i = 0; i < i_keymap_count; i++)
        if (i_keymap[i].code == code)
            return i_keymap[i].sdl_scancode;
    return SDL_SCANCODE_UNKNOWN;
}

const char *I_KeyLayoutName(int code)
{
    // Before the machine starts no layout is known.
    if (!backend || !backend->layout_key_name)
        return nullptr;
    return backend->layout_key_name(code);
}

const char *sdl_layout_key_name(int code)
{
    static char names[256][4];
    if (code < 0 || code > 255)
        return nullptr;
    int scancode = scancode_of(code);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return nullptr;
    SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)scancode);
    // Keys that type no character have keycodes with the scancode bit;
    // space and the control characters (Enter, Tab, Esc...) keep their words.
    if (!(key & SDLK_SCANCODE_MASK) && key > ' ' && keynames_of_character(key, names[code]))
        return names[code];
    for (const auto &s : short_names)
        if (s.code == code)
            return s.name;
    return nullptr;
}
