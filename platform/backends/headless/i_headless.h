// Inside the machine: the headless backend's watchdog (i_headless.cpp). It
// asks the program to quit ("watchdog") once virtual time runs past a limit
// after the script's last command; a test machine restarts it per test so
// that a test stuck in a wait ends.
#ifndef I_HEADLESS_H
#define I_HEADLESS_H

#include <stdint.h>

// Arms the watchdog afresh: it fires once machine time passes from_ns plus
// the limit.
void headless_watchdog_restart(uint64_t from_ns);
// The limit in seconds of virtual time (60 unless set).
void headless_watchdog_limit(unsigned seconds);

#endif
