// The game's stack on the page: the game runs on the program's own stack,
// and its waits go straight to the backend, which yields to the browser
// through Asyncify. A coroutine of its own would need Asyncify's fibers.
#include "game_stack.h"

#include "i_clock.h"
#include "i_system.h"

uint64_t game_stack_wait(uint64_t target_ns)
{
    return timer_machine_wait(target_ns);
}

int I_RunGame(int (*game)(void))
{
    return game();
}
