// Inside the PC: the game's own stack (game_stack.cpp). The game runs as a
// coroutine: each of the PC's waits hands control from the game's stack to
// the program's, which waits through the backend (or answers otherwise) and
// hands control back. The game's call stack thus lies in one known region
// while it waits, where a snapshot can copy it. The game never includes
// this header.
#ifndef GAME_STACK_H
#define GAME_STACK_H

#include <stddef.h>
#include <stdint.h>

// Starts game() on its own stack; it runs until its first wait or its end.
void game_stack_start(int (*game)(void));
// 1 while the game waits (started and not ended), 0 otherwise.
int game_stack_waiting(void);
// 1 while the game runs (the caller is on the game's stack).
int game_stack_running(void);
// The PC time the waiting game waits for.
uint64_t game_stack_wait_target(void);
// Hands the waiting game the machine's time its wait reached; the game
// runs until its next wait or its end.
void game_stack_resume(uint64_t reached_ns);
// What game() returned, once it has ended.
int game_stack_result(void);

// A wait of the PC: on the game's stack, hands it to the program's side and
// returns the machine's time reached; anywhere else, waits through the
// backend at once (timer_machine_wait).
uint64_t game_stack_wait(uint64_t target_ns);

// The part of the game's stack in use while it waits, and the state of the
// waiting game (its registers, whether and what for it waits), for a
// snapshot.
void game_stack_used(void **at, size_t *bytes);
void game_stack_context(void **at, size_t *bytes);

#endif
