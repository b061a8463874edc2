// Inside the PC: what happens at each vertical retrace boundary. The
// clock calls it once per retrace, in order, whichever backend runs.
#ifndef I_RETRACE_H
#define I_RETRACE_H

#include <stdint.h>

// Retrace number `retrace` begins at PC time at_ns: the commands due
// at this retrace are applied (the hook below), due keyboard bytes reach
// the interrupt routine, the backend sees the retrace pass (watchdog) and
// presents the frame, and a pending quit request is served.
void retrace_step(uint64_t retrace, uint64_t at_ns);

// What runs first at each boundary, before the keys are delivered: a
// feature that drives the PC from outside (a script) hands in its
// keys, screenshots and quit requests there. Null: nothing.
typedef void (*RetraceCommands)(uint64_t retrace);
void retrace_set_commands(RetraceCommands commands);

#endif
