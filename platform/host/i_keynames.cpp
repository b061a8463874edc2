// Key names that follow the keyboard layout in use: a backend that knows
// which character the layout puts on each key position (SDL's, in
// i_sdl_keynames.cpp) tells it, so that a key can show what it types (";"
// on a US keyboard, "Ö" on a Nordic one) instead of the one layout the
// game's key table names.
#include "i_backend.h"
#include "i_keyboard.h"

const char *I_KeyLayoutName(int code)
{
    // Before the machine starts no layout is known.
    if (!backend || !backend->layout_key_name)
        return nullptr;
    return backend->layout_key_name(code);
}
