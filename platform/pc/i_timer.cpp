// The PC's clock. Time is counted in nanoseconds since the PC
// started and follows the backend's clock (real or virtual) through its
// waits. Vertical retraces fall at fixed points of that time; each one runs
// the retrace step.
#include "i_timer.h"

#include <time.h>

#include "i_backend.h"
#include "i_clock.h"
#include "i_quit.h"
#include "i_retrace.h"
#include "i_system.h"

static const uint64_t NS_PER_S = 1000000000ULL;

static uint64_t now_ns;
static uint64_t retraces;
// Retraces are counted from a phase start: the last retrace before the rate
// changed.
static uint64_t phase_ns;
static uint64_t phase_count;
static int rate_hz = 70;
static uint32_t start_ticks;

static uint64_t retrace_time(uint64_t count)
{
    return phase_ns + ((count - phase_count) * NS_PER_S) / (uint64_t)rate_hz;
}

void timer_init(uint32_t start_tick_count)
{
    now_ns = retraces = phase_ns = phase_count = 0;
    rate_hz = 70;
    start_ticks = start_tick_count;
}

int timer_rate(void)
{
    return rate_hz;
}

void timer_set_rate(int hz)
{
    if (hz == rate_hz)
        return;
    phase_ns = retrace_time(retraces);
    phase_count = retraces;
    rate_hz = hz;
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
    return now_ns;
}

static void retrace_boundary(void)
{
    uint64_t at = retrace_time(retraces + 1);
    retraces++;
    retrace_step(retraces, at);
}

// Passes every retrace boundary up to the current PC time.
static void pass_due_retraces(void)
{
    while (now_ns >= retrace_time(retraces + 1))
        retrace_boundary();
}

// PC time never goes back; it follows the backend's clock.
static void advance_to(uint64_t ns)
{
    if (ns > now_ns)
        now_ns = ns;
}

// Moves PC time to target_ns, passing every retrace on the way.
static void run_until(uint64_t target_ns)
{
    if (system_exiting())
        return;
    for (;;) {
        uint64_t next = retrace_time(retraces + 1);
        uint64_t stop = next < target_ns ? next : target_ns;
        advance_to(backend->wait_until(stop));
        // Sound up to this moment plays before what the boundary changes.
        backend->play_audio_to(now_ns);
        pass_due_retraces();
        if (now_ns >= target_ns)
            return;
    }
}

void I_WaitRetrace(void)
{
    advance_to(backend->now_ns());
    // Retraces already past (the program was busy) are counted first; then
    // wait for the next one to begin.
    pass_due_retraces();
    run_until(retrace_time(retraces + 1));
}

void I_Idle(void)
{
    I_WaitRetrace();
}

uint64_t I_RetraceCount(void)
{
    return retraces;
}

// A wait counts from the moment it is called: time the program spent busy
// outside the PC's waits since the last one has passed for the PC
// too (a virtual clock has not moved meanwhile).
static void wait_from_now(uint64_t ns)
{
    if (system_exiting())
        return;
    advance_to(backend->now_ns());
    run_until(now_ns + ns);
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
    uint64_t ticks = now_ns / 1000 * 1193182 / 65536 / 1000000;
    return (uint32_t)((start_ticks + ticks) % BIOS_TICKS_PER_DAY);
}

uint64_t I_MicrosNow(void)
{
    if (!system_exiting())
        advance_to(backend->now_ns());
    return now_ns / 1000;
}
