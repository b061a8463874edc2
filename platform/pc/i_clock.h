// Inside the PC: the clock's set-up (i_timer.cpp). The game never
// includes this header.
#ifndef I_CLOCK_H
#define I_CLOCK_H

#include <stddef.h>
#include <stdint.h>

// BIOS timer ticks in a day (the tick count goes back to 0 at midnight).
static const uint32_t BIOS_TICKS_PER_DAY = 1573040;

// Starts PC time at 0 with the BIOS tick count given.
void timer_init(uint32_t start_ticks);
// Retrace rate of the current video mode.
void timer_set_rate(int hz);
int timer_rate(void);
uint64_t timer_now_ns(void);
// The machine's part of a wait of the PC: the backend waits until
// target_ns (or less, see Backend::wait_until) and the audio output plays up
// to the time reached; returns that time. The game's stack hands its waits
// to the program's stack, which calls this.
uint64_t timer_machine_wait(uint64_t target_ns);
// Where the clock's state lies, for a snapshot.
void timer_state(void **at, size_t *bytes);
// BIOS tick count of the machine's local time of day, for backends that
// follow the real clock.
uint32_t timer_machine_ticks_of_day(void);

#endif
