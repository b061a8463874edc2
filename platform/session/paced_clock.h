// The PC's clock kept by the PC itself and paced by the real one. PC time
// moves only in waits and stops exactly at their targets, as on a headless
// PC: no retrace passes while the program is busy, so a recorded session
// replays headless to the same frames, and every machine of an online session
// counts the same retraces. Each wait still sleeps until the real clock has
// reached its target; after a stall of more than a tenth of a second the lost
// time is forgotten rather than rushed through.
//
// It is a backend wrapped around another: a window that records runs on it,
// and so does an online session.
#ifndef PACED_CLOCK_H
#define PACED_CLOCK_H

#include "i_backend.h"

// The backend running inner on the paced clock (inner itself when it is
// the paced one already). One PC, one paced clock.
const Backend *paced_backend(const Backend *inner);

// While hurrying, waits do not sleep: the PC runs as fast as it can (a
// joining machine replays the session so far), serving the inner backend's
// events meanwhile.
void paced_clock_hurry(int hurry);

// While a wait sleeps, serve is called every millisecond or so (null: the
// wait sleeps in one piece), so that what comes meanwhile is taken in when
// it comes.
void paced_clock_serve(void (*serve)(void));

#endif
