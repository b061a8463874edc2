// The game's own stack. The game runs as a coroutine on a stack mapped for
// it; the PC's waits switch to the program's stack, which waits through the
// backend and switches back with the time reached. While the game waits, its
// whole call stack lies between where it last left it and the top of its
// mapping, and its registers in the saved context.
#include "game_stack.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <ucontext.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "i_clock.h"
#include "i_system.h"

// As much as a program's main stack usually gets; pages are taken only as
// they are used. The lowest page admits no access, so that running off the
// end faults instead of writing over other memory.
static const size_t STACK_BYTES = 8u << 20;
static const size_t GUARD_BYTES = 4096;

static unsigned char *stack_base;
// The waiting game: its registers, where its stack stands, and the time it
// waits for. A snapshot copies this with the stack, so that a restored game
// waits again.
static struct {
    ucontext_t context;
    unsigned char *lowest_in_use;
    int waiting;
    uint64_t wait_target;
} suspended;
static ucontext_t program_context;
static int (*game_main)(void);
static int on_game_stack;
static int result;
static uint64_t wait_reached;

static void map_stack(void)
{
    if (stack_base)
        return;
    void *at = mmap(nullptr, STACK_BYTES, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (at == MAP_FAILED || mprotect(at, GUARD_BYTES, PROT_NONE) != 0) {
        perror("kivo: cannot map the game's stack");
        exit(1);
    }
    stack_base = (unsigned char *)at;
}

// The address sanitizer is told of every switch, so that it knows which
// stack the program is on (a call that never returns, as exit() from the
// game, checks the stack it is on).
static const void *program_stack_bottom;
static size_t program_stack_size;
static void *program_fake_stack, *game_fake_stack;

#if defined(__SANITIZE_ADDRESS__)
// Before a switch: the stack switched to; fake_save null when the stack
// left is left for good.
static void sanitizer_leave(void **fake_save, const void *bottom, size_t size)
{
    __sanitizer_start_switch_fiber(fake_save, bottom, size);
}

// After a switch, on the stack switched to: the stack left.
static void sanitizer_arrive(void *fake, const void **bottom_left, size_t *size_left)
{
    __sanitizer_finish_switch_fiber(fake, bottom_left, size_left);
}
#else
static void sanitizer_leave(void **, const void *, size_t)
{
}

static void sanitizer_arrive(void *, const void **, size_t *)
{
}
#endif

// The frame of a function called from here lies below every byte of its
// caller's frame.
__attribute__((noinline)) static unsigned char *frame_below(void)
{
    return (unsigned char *)__builtin_frame_address(0);
}

// Saves where this side stands in `from` and goes on from `to`; returns
// when a later switch goes on from `from`. *lowest_in_use: an address below
// every frame this side has in use meanwhile. (swapcontext would do, but
// the address sanitizer warns on every program that calls it.)
static void switch_context(ucontext_t *from, const ucontext_t *to, unsigned char **lowest_in_use)
{
    volatile int back = 0;
    *lowest_in_use = frame_below();
    getcontext(from);
    if (back)
        return;
    back = 1;
    setcontext(to);
}

static void switch_to_program(void)
{
    on_game_stack = 0;
    sanitizer_leave(&game_fake_stack, program_stack_bottom, program_stack_size);
    switch_context(&suspended.context, &program_context, &suspended.lowest_in_use);
    sanitizer_arrive(game_fake_stack, &program_stack_bottom, &program_stack_size);
    on_game_stack = 1;
}

static void switch_to_game(void)
{
    sanitizer_leave(&program_fake_stack, stack_base + GUARD_BYTES, STACK_BYTES - GUARD_BYTES);
    unsigned char *program_in_use;
    switch_context(&program_context, &suspended.context, &program_in_use);
    sanitizer_arrive(program_fake_stack, nullptr, nullptr);
}

static void run_game(void)
{
    sanitizer_arrive(nullptr, &program_stack_bottom, &program_stack_size);
    on_game_stack = 1;
    result = game_main();
    suspended.waiting = 0;
    on_game_stack = 0;
    sanitizer_leave(nullptr, program_stack_bottom, program_stack_size);
    setcontext(&program_context);
}

void game_stack_start(int (*game)(void))
{
    map_stack();
    game_main = game;
    getcontext(&suspended.context);
    suspended.context.uc_stack.ss_sp = stack_base + GUARD_BYTES;
    suspended.context.uc_stack.ss_size = STACK_BYTES - GUARD_BYTES;
    suspended.context.uc_link = nullptr;
    makecontext(&suspended.context, run_game, 0);
    suspended.waiting = 1;
    switch_to_game();
}

int game_stack_waiting(void)
{
    return suspended.waiting;
}

int game_stack_running(void)
{
    return on_game_stack;
}

uint64_t game_stack_wait_target(void)
{
    return suspended.wait_target;
}

void game_stack_resume(uint64_t reached_ns)
{
    if (!suspended.waiting)
        return;
    wait_reached = reached_ns;
    switch_to_game();
}

int game_stack_result(void)
{
    return result;
}

uint64_t game_stack_wait(uint64_t target_ns)
{
    if (!on_game_stack)
        return timer_machine_wait(target_ns);
    suspended.wait_target = target_ns;
    switch_to_program();
    return wait_reached;
}

void game_stack_used(void **at, size_t *bytes)
{
    *at = suspended.lowest_in_use;
    *bytes = (size_t)(stack_base + STACK_BYTES - suspended.lowest_in_use);
}

void game_stack_context(void **at, size_t *bytes)
{
    *at = &suspended;
    *bytes = sizeof suspended;
}

int I_RunGame(int (*game)(void))
{
    game_stack_start(game);
    while (suspended.waiting)
        game_stack_resume(timer_machine_wait(suspended.wait_target));
    return result;
}
