// The headless PC for fuzzing targets: started once, virtual time, the
// source tree's data folder. The current directory is given back afterwards,
// so that libFuzzer's relative corpus and artifact paths keep working. Quit requests (the headless watchdog after 60
// virtual seconds) are ignored, so a long fuzzing run never ends by itself.
#ifndef FUZZ_PC_H
#define FUZZ_PC_H

#include <stdlib.h>
#include <unistd.h>

#include "i_system.h"

inline void fuzz_ignore_quit(int)
{
}

inline void fuzz_pc_start(void)
{
    static int started;
    if (started)
        return;
    started = 1;
    static char arg0[] = "kivo-fuzz", arg1[] = "--headless", arg2[] = "--data",
                arg3[] = KIVO_DATA_DIR;
    char *argv[] = {arg0, arg1, arg2, arg3, nullptr};
    char start_dir[4096];
    if (!getcwd(start_dir, sizeof start_dir))
        abort();
    I_Init(4, argv);
    if (chdir(start_dir) != 0)
        abort();
    I_SetQuitHandler(fuzz_ignore_quit);
}

#endif
