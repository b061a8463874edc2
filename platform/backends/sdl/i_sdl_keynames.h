// Inside the SDL backend: key names of the keyboard layout in use
// (i_sdl_keynames.cpp).
#ifndef I_SDL_KEYNAMES_H
#define I_SDL_KEYNAMES_H

// The SDL backend's layout_key_name: SDL knows the layout's character for
// each key position.
const char *sdl_layout_key_name(int code);

#endif
