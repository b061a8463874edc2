// The browser's backends, the page or headless, with no session around
// them: a page has no UDP sockets, so online play is the native program's.
#include "boot_session.h"

#include "i_headless.h"
#include "i_web.h"

// The page keeps the set-up file in the browser's local storage; a scripted
// run starts the same way every time.
int boot_remembers_setup(const MachineOptions &o)
{
    return !o.headless;
}

const Backend *boot_connect(MachineOptions *o)
{
    return o->headless ? &headless_backend : &web_backend;
}

void boot_hold(void)
{
}

void boot_disconnect(void)
{
}
