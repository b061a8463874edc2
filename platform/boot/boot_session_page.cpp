// The browser's backends, the page or headless, with no session around
// them: a page has no UDP sockets, so online play is the native program's.
#include "boot_session.h"

#include "i_headless.h"
#include "i_web.h"

// The page's files last only as long as the page.
int boot_remembers_setup(const MachineOptions &)
{
    return 0;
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
