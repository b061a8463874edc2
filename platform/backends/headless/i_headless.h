// Inside the platform: the headless backend (i_headless.cpp) and its
// watchdog. The watchdog asks the program to quit ("watchdog") once virtual
// time runs past a limit after a retrace start-up names (the script's last
// command); the tests' PC (tests/test_pc.h) restarts it per test so that a
// test stuck in a wait ends.
#ifndef I_HEADLESS_H
#define I_HEADLESS_H

#include <stdint.h>

#include "i_backend.h"

extern const Backend headless_backend;

// The watchdog is armed at the first boundary at or after this retrace (0
// unless set: the first boundary).
void headless_watchdog_after(uint64_t retrace);
// Arms the watchdog afresh: it fires once PC time passes from_ns plus
// the limit.
void headless_watchdog_restart(uint64_t from_ns);
// The limit in seconds of virtual time (60 unless set).
void headless_watchdog_limit(unsigned seconds);

#endif
