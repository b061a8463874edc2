// The PC's clock. Time is counted in nanoseconds since the PC
// started and follows the backend's clock (real or virtual) through its
// waits. Vertical retraces fall at fixed points of that time; each one runs
// the retrace step.
#include "i_timer.h"

#include <time.h>

#include "i_backend.h"
#include "game_stack.h"
#include "i_clock.h"
#include "i_quit.h"
#include "i_retrace.h"
#include "i_system.h"

static const uint64_t NS_PER_S = 1000000000ULL;

// The clock's state: PC state, which a snapshot copies.
static struct {
    uint64_t now_ns;
    uint64_t retraces;
    // Retraces are counted from a phase start: the last retrace before the
    // rate changed.
    uint64_t phase_ns;
    uint64_t phase_count;
    int rate_hz;
    uint32_t start_ticks;
} timer = {0, 0, 0, 0, 70, 0};

static uint64_t retrace_time(uint64_t count)
{
    return timer.phase_ns + ((count - timer.phase_count) * NS_PER_S) / (uint64_t)timer.rate_hz;
}

void timer_init(uint32_t start_tick_count)
{
    timer.now_ns = timer.retraces = timer.phase_ns = timer.phase_count = 0;
    timer.rate_hz = 70;
    timer.start_ticks = start_tick_count;
}

int timer_rate(void)
{
    return timer.rate_hz;
}

void timer_set_rate(int hz)
{
    if (hz == timer.rate_hz)
        return;
    timer.phase_ns = retrace_time(timer.retraces);
    timer.phase_count = timer.retraces;
    timer.rate_hz = hz;
}

uint32_t timer_machine_ticks_of_day(void)
{
    time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    uint64_t seconds = (uint64_t)lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
    return (uint32_t)(seconds * 1193182 / 65536);
}

uint64_t timer_now_ns(void)
{
    return timer.now_ns;
}

void timer_state(void **at, size_t *bytes)
{
    *at = &timer;
    *bytes = sizeof timer;
}

static void retrace_boundary(void)
{
    uint64_t at = retrace_time(timer.retraces + 1);
    timer.retraces++;
    retrace_step(timer.retraces, at);
}

// Passes every retrace boundary up to the current PC time.
static void pass_due_retraces(void)
{
    while (timer.now_ns >= retrace_time(timer.retraces + 1))
        retrace_boundary();
}

// PC time never goes back; it follows the backend's clock.
static void advance_to(uint64_t ns)
{
    if (ns > timer.now_ns)
        timer.now_ns = ns;
}

uint64_t timer_machine_wait(uint64_t target_ns)
{
    uint64_t reached = backend->wait_until(target_ns);
    // Sound up to this moment plays before what the boundary changes.
    backend->play_audio_to(reached > timer.now_ns ? reached : timer.now_ns);
    return reached;
}

// Moves PC time to target_ns, passing every retrace on the way.
static void run_until(uint64_t target_ns)
{
    if (system_exiting())
        return;
    for (;;) {
        uint64_t next = retrace_time(timer.retraces + 1);
        uint64_t stop = next < target_ns ? next : target_ns;
        advance_to(game_stack_wait(stop));
        pass_due_retraces();
        if (timer.now_ns >= target_ns)
            return;
    }
}

void I_WaitRetrace(void)
{
    advance_to(backend->now_ns());
    // Retraces already past (the program was busy) are counted first; then
    // wait for the next one to begin.
    pass_due_retraces();
    run_until(retrace_time(timer.retraces + 1));
}

void I_Idle(void)
{
    I_WaitRetrace();
}

uint64_t I_RetraceCount(void)
{
    return timer.retraces;
}

// A wait counts from the moment it is called: time the program spent busy
// outside the PC's waits since the last one has passed for the PC
// too (a virtual clock has not moved meanwhile).
static void wait_from_now(uint64_t ns)
{
    if (system_exiting())
        return;
    advance_to(backend->now_ns());
    run_until(timer.now_ns + ns);
}

void I_DelayMs(unsigned ms)
{
    wait_from_now((uint64_t)ms * 1000000ULL);
}

void I_SleepSeconds(unsigned seconds)
{
    wait_from_now((uint64_t)seconds * NS_PER_S);
}

uint32_t I_BiosTicks(void)
{
    uint64_t ticks = timer.now_ns / 1000 * 1193182 / 65536 / 1000000;
    return (uint32_t)((timer.start_ticks + ticks) % BIOS_TICKS_PER_DAY);
}

uint64_t I_MicrosNow(void)
{
    if (!system_exiting())
        advance_to(backend->now_ns());
    return timer.now_ns / 1000;
}
