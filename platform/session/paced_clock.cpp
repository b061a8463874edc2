// The paced clock: PC time of its own, waits that sleep until the
// real clock catches up.
#include "paced_clock.h"

#include <stdint.h>

// Behind the real clock by more than this, the PC forgets the lost
// time rather than rush through it.
static const int64_t SLACK_NS = 100000000;

static const Backend *inner;
static uint64_t pc_ns;
// Real time minus PC time, while in step.
static int64_t offset_ns;
static int pacing;
static int hurrying;
static void (*server)(void);
// A wait that is served sleeps in steps of this much.
static const uint64_t SERVE_STEP_NS = 1000000;

static uint64_t paced_now_ns(void)
{
    return pc_ns;
}

// Waits until the real clock reaches PC time (a virtual inner clock
// gets there at once).
static void keep_pace(void)
{
    int64_t real = (int64_t)inner->now_ns();
    if (!pacing || real - (int64_t)pc_ns > offset_ns + SLACK_NS) {
        offset_ns = real - (int64_t)pc_ns;
        pacing = 1;
    }
    uint64_t due = (uint64_t)((int64_t)pc_ns + offset_ns);
    for (uint64_t now = inner->now_ns(); server && now + SERVE_STEP_NS < due;
         now = inner->now_ns()) {
        inner->wait_until(now + SERVE_STEP_NS);
        server();
    }
    inner->wait_until(due);
}

static uint64_t paced_wait_until(uint64_t target_ns)
{
    if (target_ns > pc_ns)
        pc_ns = target_ns;
    if (hurrying) {
        pacing = 0;
        inner->wait_until(inner->now_ns());
    } else {
        keep_pace();
    }
    return pc_ns;
}

void paced_clock_serve(void (*serve)(void))
{
    server = serve;
}

// The inner backend's table with the clock replaced.
static Backend paced;

const Backend *paced_backend(const Backend *wrapped)
{
    if (wrapped == &paced)
        return wrapped;
    inner = wrapped;
    paced = *wrapped;
    paced.now_ns = paced_now_ns;
    paced.wait_until = paced_wait_until;
    return &paced;
}

void paced_clock_hurry(int hurry)
{
    hurrying = hurry;
}
