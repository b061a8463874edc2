// The SDL backend's key names: the character SDL says the keyboard layout
// puts on each key position.
#include <SDL.h>

#include "i_keymap.h"
#include "i_keynames.h"
#include "i_sdl_keynames.h"

// Where the layout leaves a key without a character of its own (a dead
// key, a character the font lacks), a table name that would spill into the
// neighbours' columns has a short form of the same meaning.
static const struct {
    int code;
    const char *name;
} short_names[] = {
    {13, "'"}, // "Apostrophe"
};

static int scancode_of(int code)
{
    for (int i = 0; i < i_keymap_count; i++)
        if (i_keymap[i].code == code)
            return i_keymap[i].sdl_scancode;
    return SDL_SCANCODE_UNKNOWN;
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
