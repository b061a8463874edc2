// KIVO: the program's entry, its start-up and shut-down.
#include "kivo.h"

#include <stdio.h>
#include <stdlib.h>

#include "i_system.h"
#include "intro.h"
#include "noise.h"

static const int LOWEST_CPU = 386;

// Checks the processor; below a 386 the program ends with status 1.
static void check_processor(void)
{
    int cpu = I_CpuType();
    if (cpu >= LOWEST_CPU) {
        printf("You've got a %d of some sort, that's ok...\n", cpu);
        return;
    }
    printf("HA-HA...only a %d, you need at least a 386 to play\n", cpu);
    I_Exit(1);
}

// Releases whatever has been set up, in shut-down order; safe to call more
// than once. Registered with atexit, so fatal exits release too.
static void shut_down(void)
{
    close_sound();
}

static void farewell(void)
{
    printf("Thanks for playing KIVO\n\n");
    printf("KIVO - worms with gaps for two to six players on one keyboard.\n");
    printf("Bug reports, ideas and tales of epic rounds are welcome on the project's issue tracker.\n");
    printf("Share it with everyone who has a keyboard and a few friends.\n");
}

// The user asked to end the program from outside (window closed, signal,
// script): the same orderly end as leaving from the menus.
static void quit_from_outside(int status)
{
    shut_down();
    farewell();
    I_Exit(status);
}

int kivo_main(void)
{
    check_processor();
    atexit(shut_down);
    I_SetQuitHandler(quit_from_outside);
    init_sound();
    title();

    shut_down();
    farewell();
    return 0;
}
