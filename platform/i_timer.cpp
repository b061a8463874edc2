// The machine's clock. Time is counted in nanoseconds since the machine
// started; the headless backend advances it at once on every wait, the SDL
// backend follows the real clock. In an online session every machine's time
// is virtual, so that all run the same retraces between the game's waits; a
// window then only keeps it in step with the real clock. Vertical retraces fall at fixed points of
// that time; at each one the script's commands of that retrace are applied,
// queued keyboard bytes reach the interrupt routine, and the headless
// watchdog is checked.
#include "i_timer.h"

#include <stdio.h>
#include <time.h>

#include "i_machine.h"

static const uint64_t NS_PER_S = 1000000000ULL;
// A headless run ends this long after the script's last command.
static const uint64_t WATCHDOG_NS = 60 * NS_PER_S;
// BIOS time of day when the headless machine starts: noon.
static const uint32_t HEADLESS_START_TICKS = 786520;
static const uint32_t TICKS_PER_DAY = 1573040;

static uint64_t now_ns;
static uint64_t retraces;
// Retraces are counted from a phase start: the last retrace before the rate
// changed.
static uint64_t phase_ns;
static uint64_t phase_count;
static int rate_hz = 70;
static uint32_t start_ticks;
static uint64_t watchdog_deadline_ns;
static int watchdog_armed;
static int watchdog_fired;  // it asks once, even when the quit handler returns
// Windowed online play: real time minus machine time, while in step.
static int64_t pace_offset_ns;
static int pacing;
// Behind the real clock by more than this, the machine forgets the lost
// time rather than rush through it.
static const int64_t PACE_SLACK_NS = 100000000;

static uint64_t retrace_time(uint64_t count)
{
    return phase_ns + ((count - phase_count) * NS_PER_S) / (uint64_t)rate_hz;
}

static uint32_t ticks_of_day_now(void)
{
    time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    uint64_t seconds = (uint64_t)lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
    return (uint32_t)(seconds * 1193182 / 65536);
}

void timer_init(void)
{
    now_ns = retraces = phase_ns = phase_count = 0;
    rate_hz = 70;
    start_ticks = machine_options.headless ? HEADLESS_START_TICKS : ticks_of_day_now();
    watchdog_armed = 0;
    watchdog_fired = 0;
}

uint32_t timer_start_ticks(void)
{
    return start_ticks;
}

void timer_set_start_ticks(uint32_t ticks)
{
    start_ticks = ticks % TICKS_PER_DAY;
}

// Time follows the real clock only in a window outside an online session.
static int clock_virtual(void)
{
    return machine_options.headless || online_active();
}

void timer_set_rate(int hz)
{
    if (hz == rate_hz)
        return;
    phase_ns = retrace_time(retraces);
    phase_count = retraces;
    rate_hz = hz;
}

uint64_t timer_now_ns(void)
{
    return now_ns;
}

static void check_watchdog(uint64_t at_ns)
{
    if (!machine_options.headless)
        return;
    if (!watchdog_armed && retraces >= script_last_retrace()) {
        watchdog_armed = 1;
        watchdog_deadline_ns = at_ns + WATCHDOG_NS;
    }
    if (watchdog_armed && !watchdog_fired && at_ns > watchdog_deadline_ns &&
        !system_quit_pending()) {
        watchdog_fired = 1;
        fprintf(stderr, "kivo: headless run ended: 60 seconds of virtual time passed "
                        "with no further script command\n");
        system_request_quit(0, "watchdog");
    }
}

static void retrace_boundary(void)
{
    uint64_t at = retrace_time(retraces + 1);
    retraces++;
    script_apply(retraces);
    keyboard_deliver(retraces);
    check_watchdog(at);
}

// Passes every retrace boundary up to the current machine time.
static void pass_due_retraces(void)
{
    while (now_ns >= retrace_time(retraces + 1))
        retrace_boundary();
}

// Machine time never goes back; in the SDL backend it follows the real
// clock.
static void advance_to(uint64_t ns)
{
    if (ns > now_ns)
        now_ns = ns;
}

// Windowed online play: waits until the real clock reaches machine time.
static void keep_pace(void)
{
    int64_t real = (int64_t)sdl_real_ns();
    if (!pacing || real - (int64_t)now_ns > pace_offset_ns + PACE_SLACK_NS) {
        pace_offset_ns = real - (int64_t)now_ns;
        pacing = 1;
    }
    sdl_wait_until((uint64_t)((int64_t)now_ns + pace_offset_ns));
}

// Moves machine time to target_ns, passing every retrace on the way.
static void run_until(uint64_t target_ns)
{
    if (system_exiting())
        return;
    for (;;) {
        uint64_t next = retrace_time(retraces + 1);
        uint64_t stop = next < target_ns ? next : target_ns;
        if (machine_options.headless) {
            advance_to(stop);
            // Sound up to this moment plays before what the boundary changes.
            sound_advance_to(now_ns);
        } else if (clock_virtual()) {
            advance_to(stop);
            // A joining machine replays the session so far as fast as it can.
            if (!online_replaying(retraces + 1))
                keep_pace();
            else
                pacing = 0;
        } else {
            advance_to(sdl_wait_until(stop));
        }
        pass_due_retraces();
        if (!machine_options.headless && !online_replaying(retraces))
            sdl_present();
        system_serve_quit();
        if (now_ns >= target_ns)
            return;
    }
}

void I_WaitRetrace(void)
{
    if (!clock_virtual())
        advance_to(sdl_real_ns());
    // Retraces already past (the program was busy) are counted first; then
    // wait for the next one to begin.
    pass_due_retraces();
    run_until(retrace_time(retraces + 1));
}

uint64_t I_RetraceCount(void)
{
    return retraces;
}

void I_DelayMs(unsigned ms)
{
    run_until(now_ns + (uint64_t)ms * 1000000ULL);
}

void I_SleepSeconds(unsigned seconds)
{
    run_until(now_ns + (uint64_t)seconds * NS_PER_S);
}

uint32_t I_BiosTicks(void)
{
    uint64_t ticks = now_ns / 1000 * 1193182 / 65536 / 1000000;
    return (uint32_t)((start_ticks + ticks) % TICKS_PER_DAY);
}

uint64_t I_MicrosNow(void)
{
    if (!clock_virtual() && !system_exiting())
        advance_to(sdl_real_ns());
    return now_ns / 1000;
}
