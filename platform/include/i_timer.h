// Time: the vertical retrace, millisecond and second waits, the BIOS
// time-of-day tick count. Every wait pumps events and delivers keyboard bytes
// that fall due at retrace boundaries. In the headless backend time is
// virtual: waits return at once after advancing the clock.
#ifndef I_TIMER_H
#define I_TIMER_H

#include <stdint.h>

// Waits until the start of the next vertical retrace. The retrace runs at
// 60 Hz in the 640x480 mode and at 70 Hz in mode 0x13 and text mode.
void I_WaitRetrace(void);

// Number of vertical retraces since the PC started.
uint64_t I_RetraceCount(void);

// Waits the given number of milliseconds (DOS delay()).
void I_DelayMs(unsigned ms);

// Waits the given number of seconds (sleep()).
void I_SleepSeconds(unsigned seconds);

// BIOS timer ticks since midnight (about 18.2 per second).
uint32_t I_BiosTicks(void);

// Microseconds since the PC started (virtual in the headless backend).
uint64_t I_MicrosNow(void);

#endif
