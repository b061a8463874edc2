// The native program's person plays at an SDL window.
#include "boot_session.h"

#include "i_sdl.h"

const Backend *boot_window(void)
{
    return &sdl_backend;
}
