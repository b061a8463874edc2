// KIVO: the program's entry, its start-up and shut-down.
#include "kivo.h"

#include <stdio.h>
#include <stdlib.h>

#include "gkit.h"
#include "i_system.h"
#include "kscan.h"
#include "noise.h"

static const int LOWEST_CPU = 386;
static const int LEAST_VIDEO_KB = 512;

int vmode;

// What is set up now, so that every way out releases exactly that.
static int scanner_up;
static int graph_up;

// Checks the processor; below a 386 the program ends with status 1.
static void check_processor(void)
{
    int cpu = whichcpu();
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
    if (scanner_up) {
        CloseKScanner();
        scanner_up = 0;
    }
    if (graph_up) {
        CloseGraph();
        graph_up = 0;
    }
    close_sound();
}

// Puts the display into 640x480 with 256 colours, or ends the program with
// status 1 (printing nothing) when the card cannot show it.
void InitGraph(void)
{
    vmode = videomodeget();
    if (whichvga() == UNKNOWN)
        I_Exit(1);
    if (whichmem() < LEAST_VIDEO_KB)
        I_Exit(1);
    res640();
    graph_up = 1;
}

// Gives back the video mode the program found at InitGraph.
void CloseGraph(void)
{
    videomodeset(vmode);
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
    InitKScanner();
    scanner_up = 1;
    InitGraph();

    shut_down();
    farewell();
    return 0;
}
