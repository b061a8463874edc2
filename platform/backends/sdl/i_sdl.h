// Inside the platform: the SDL2 backend, a window in real time (i_sdl.cpp).
#ifndef I_SDL_H
#define I_SDL_H

#include "i_backend.h"

extern const Backend sdl_backend;

#endif
