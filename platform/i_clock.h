// Inside the machine: the clock's set-up (i_timer.cpp). The game never
// includes this header.
#ifndef I_CLOCK_H
#define I_CLOCK_H

#include <stdint.h>

// Starts machine time at 0 with the BIOS tick count given.
void timer_init(uint32_t start_ticks);
// Retrace rate of the current video mode.
void timer_set_rate(int hz);
uint64_t timer_now_ns(void);

#endif
