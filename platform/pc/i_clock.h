// Inside the PC: the clock's set-up (i_timer.cpp). The game never
// includes this header.
#ifndef I_CLOCK_H
#define I_CLOCK_H

#include <stdint.h>

// BIOS timer ticks in a day (the tick count goes back to 0 at midnight).
static const uint32_t BIOS_TICKS_PER_DAY = 1573040;

// Starts PC time at 0 with the BIOS tick count given.
void timer_init(uint32_t start_ticks);
// Retrace rate of the current video mode.
void timer_set_rate(int hz);
int timer_rate(void);
uint64_t timer_now_ns(void);
// BIOS tick count of the machine's local time of day, for backends that
// follow the real clock.
uint32_t timer_machine_ticks_of_day(void);

#endif
