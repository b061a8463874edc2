// The native program's backends, a window or headless, and online play
// around them.
#include "boot_session.h"

#include "i_headless.h"
#include "i_online.h"
#include "i_sdl.h"

// A person plays at the window; a headless machine starts the same way
// every time.
int boot_remembers_setup(const MachineOptions &o)
{
    return !o.headless;
}

const Backend *boot_connect(const MachineOptions &o)
{
    return online_connect(o.headless ? &headless_backend : &sdl_backend);
}

void boot_hold(void)
{
    online_hold();
}

void boot_disconnect(void)
{
    online_shutdown();
}
