// INTRO: the intro animation, played once at start-up in the 320x200 mode.
#include "intro.h"

#include <stdio.h>

#include "fliplay.h"
#include "i_system.h"
#include "i_timer.h"

enum {
    MCGA_MODE = 0x13,
    LAST_FRAME_HOLD_SECONDS = 2
};

static const char INTRO_FILE[] = "data.004";

int err;

// While the intro runs: the mode it found, for close_intro.
static int intro_running;
static int intro_old_mode;

void close_intro(void)
{
    if (!intro_running)
        return;
    intro_running = 0;
    fli_stop();
    dos_set_vmode(intro_old_mode);
}

void title(void)
{
    if (!I_IntroWanted())
        return;
    intro_old_mode = dos_get_vmode();
    dos_set_vmode(MCGA_MODE);
    if (dos_get_vmode() != MCGA_MODE) {
        puts("Not a vga/mcga display");
        return;
    }
    intro_running = 1;
    play_fli(INTRO_FILE);
    if (!intro_running)
        return;  // closed from inside the play
    if (err < 0) {
        close_intro();
        puts(fli_error_message(err));
        return;
    }
    I_SleepSeconds(LAST_FRAME_HOLD_SECONDS);
    close_intro();
}

int play_fli(const char *fn)
{
    err = fli_once(fn);
    return err >= 0;
}
