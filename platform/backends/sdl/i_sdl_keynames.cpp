// The SDL backend's key names: the character SDL says the keyboard layout
// puts on each key position.
#include <SDL.h>

#include "i_keymap.h"
#include "i_keynames.h"
#include "i_sdl_keynames.h"

const char *sdl_layout_key_name(int code)
{
    int scancode = keymap_scancode_of_code(code);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return nullptr;
    SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)scancode);
    // Keys that type no character have keycodes with the scancode bit.
    return keynames_layout_text(code, key & SDLK_SCANCODE_MASK ? 0 : key);
}
