// Inside the machine: what happens at each vertical retrace boundary. The
// clock calls it once per retrace, in order, whichever backend runs.
#ifndef I_RETRACE_H
#define I_RETRACE_H

#include <stdint.h>

// Retrace number `retrace` begins at machine time at_ns: the script's
// commands of that retrace are applied, due keyboard bytes reach the
// interrupt routine, the backend sees the retrace pass (watchdog) and
// presents the frame, and a pending quit request is served.
void retrace_step(uint64_t retrace, uint64_t at_ns);

#endif
