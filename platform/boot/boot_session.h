// Inside start-up: the backend the PC runs on and the session around
// it (boot_session_online.cpp): a person's backend or headless, online play
// around either. The build picks the person's backend: the desktop's window
// (boot_window_sdl.cpp) or the browser's page (boot_window_page.cpp).
#ifndef BOOT_SESSION_H
#define BOOT_SESSION_H

#include "i_backend.h"
#include "i_online.h"
#include "i_options.h"

// The backend a person plays at.
const Backend *boot_window(void);
// Nonzero where the players' set-up is remembered between runs on the
// backend the options choose.
int boot_remembers_setup(const PcOptions &o);
// The backend the options choose; online, it runs inside the session's,
// which keeps the PC's clock in step with the other machines'. A joining
// machine takes the session's start settings into the options. A refused
// or unanswered join ends the process with status 1.
const Backend *boot_connect(PcOptions *o, const OnlineOptions &online);
// Once the PC runs: hosting with --players holds the start until all
// are here.
void boot_hold(void);
// Says goodbye to the other machines.
void boot_disconnect(void);

#endif
