// In the browser a person plays at the page.
#include "boot_session.h"

#include "i_web.h"

const Backend *boot_window(void)
{
    return &web_backend;
}
