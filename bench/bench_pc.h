// The headless PC for the benchmarks that draw: started once per
// program, on the game's data, in the 640x480 mode the game plays in.
#ifndef BENCH_PC_H
#define BENCH_PC_H

#include "gkit.h"
#include "i_system.h"

inline void start_bench_pc(void)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    static char arg0[] = "kivo-bench", arg1[] = "--headless", arg2[] = "--data",
                arg3[] = KIVO_DATA_DIR;
    char *argv[] = {arg0, arg1, arg2, arg3, nullptr};
    I_Init(4, argv);
    res640();
}

#endif
