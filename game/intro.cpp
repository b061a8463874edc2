// INTRO: the intro animation, played once at start-up in the 320x200 mode.
#include "intro.h"

#include <stdio.h>

#include "fliplay.h"
#include "i_timer.h"

enum {
    MCGA_MODE = 0x13,
    LAST_FRAME_HOLD_SECONDS = 2
};

static const char INTRO_FILE[] = "data.004";

int err;

void title(void)
{
    int old_mode = dos_get_vmode();
    dos_set_vmode(MCGA_MODE);
    if (dos_get_vmode() != MCGA_MODE) {
        puts("Not a vga/mcga display");
        return;
    }
    play_fli(INTRO_FILE);
    if (err < 0) {
        dos_set_vmode(old_mode);
        puts(fli_error_message(err));
        return;
    }
    I_SleepSeconds(LAST_FRAME_HOLD_SECONDS);
    dos_set_vmode(old_mode);
}

int play_fli(const char *fn)
{
    err = fli_once(fn);
    return err >= 0;
}
