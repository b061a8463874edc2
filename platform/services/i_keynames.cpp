// Key names that follow the keyboard layout in use: a backend that knows
// which character the layout puts on each key position (SDL's, in
// i_sdl_keynames.cpp; the page's, from the browser) tells it, so that a key can show what it types (";"
// on a US keyboard, "Ö" on a Nordic one) instead of the one layout the
// game's key table names.
#include "i_backend.h"
#include "i_keyboard.h"
#include "i_keynames.h"

const char *I_KeyLayoutName(int code)
{
    // Before the PC starts no layout is known.
    if (!backend || !backend->layout_key_name)
        return nullptr;
    return backend->layout_key_name(code);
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

const char *keynames_layout_text(int code, long character)
{
    static char names[256][5];
    if (code < 0 || code > 255)
        return nullptr;
    if (character <= ' ' || character > 0x10FFFF)
        return "";
    utf8_of(character, names[code]);
    return names[code];
}
