// The SDL backend's key names: the character SDL says the keyboard layout
// puts on each key position.
#include <SDL.h>

#include "i_keymap.h"
#include "i_sdl_keynames.h"

static int scancode_of(int code)
{
    for (int i = 0; i < i_keymap_count; i++)
        if (i_keymap[i].code == code)
            return i_keymap[i].sdl_scancode;
    return SDL_SCANCODE_UNKNOWN;
}

// Writes character c (a Unicode code point) as UTF-8 text into out (room
// for 5).
static void utf8_of(long c, char *out)
{
    unsigned char *s = (unsigned char *)out;
    if (c < 0x80) {
        *s++ = (unsigned char)c;
    } else if (c < 0x800) {
        *s++ = (unsigned char)(0xC0 | c >> 6);
        *s++ = (unsigned char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *s++ = (unsigned char)(0xE0 | c >> 12);
        *s++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));
        *s++ = (unsigned char)(0x80 | (c & 0x3F));
    } else {
        *s++ = (unsigned char)(0xF0 | c >> 18);
        *s++ = (unsigned char)(0x80 | (c >> 12 & 0x3F));
        *s++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));
        *s++ = (unsigned char)(0x80 | (c & 0x3F));
    }
    *s = 0;
}

const char *sdl_layout_key_name(int code)
{
    static char names[256][5];
    if (code < 0 || code > 255)
        return nullptr;
    int scancode = scancode_of(code);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return nullptr;
    SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)scancode);
    // Keys that type no character have keycodes with the scancode bit;
    // space and the control characters (Enter, Tab, Esc...) type none worth
    // a name either.
    if ((key & SDLK_SCANCODE_MASK) || key <= ' ' || key > 0x10FFFF)
        return "";
    utf8_of(key, names[code]);
    return names[code];
}
