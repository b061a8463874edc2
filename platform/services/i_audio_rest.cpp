// An audio device that is closed while nothing sounds (see i_audio_rest.h).
#include "i_audio_rest.h"

#include "i_mixer.h"

static const uint64_t REST_AFTER_NS = 2000000000ULL;
// After a failed reopening, the next try waits this long.
static const uint64_t RETRY_NS = 1000000000ULL;

static const AudioRestDevice *device;
static int open_now;
static int resting;
static uint64_t quiet_since_ns; // open: since when nothing has sounded
static uint64_t rest_ns;        // resting: PC time of the last sample taken off
static uint64_t retry_ns;       // resting: no reopening before this

void audio_rest_start(const AudioRestDevice *with, int open)
{
    device = with;
    open_now = with && open;
    resting = with && !open;
    quiet_since_ns = 0;
    rest_ns = 0;
    retry_ns = 0;
}

static void rest(uint64_t ns)
{
    device->close();
    open_now = 0;
    resting = 1;
    rest_ns = ns;
    retry_ns = 0;
}

// Samples the device would have played from the last one taken off to ns.
static int samples_due(uint64_t ns)
{
    return ns > rest_ns ? (int)((ns - rest_ns) * (uint64_t)device->rate / 1000000000ULL) : 0;
}

void audio_rest_play_to(uint64_t ns)
{
    // Looked at before each step: a retrace at the slowest rate and a device
    // chunk, so the device is open again by the time the sound is due.
    int look_ahead = device ? device->rate / 60 + device->chunk : 0;
    if (open_now) {
        if (sound_first_audible(look_ahead) >= 0 || !quiet_since_ns)
            quiet_since_ns = ns;
        else if (ns - quiet_since_ns >= REST_AFTER_NS)
            rest(ns);
        return;
    }
    if (!resting)
        return;
    int due = samples_due(ns);
    int sound_at = sound_first_audible(due + look_ahead);
    if (sound_at >= 0 && ns >= retry_ns) {
        if (device->open()) {
            open_now = 1;
            sound_drop(sound_at);
            resting = 0;
            quiet_since_ns = ns;
            return;
        }
        retry_ns = ns + RETRY_NS;
    }
    sound_drop(due);
    rest_ns += (uint64_t)due * 1000000000ULL / (uint64_t)device->rate;
}

int audio_rest_resting(void)
{
    return resting;
}

void audio_rest_stop(void)
{
    if (open_now)
        device->close();
    open_now = 0;
    resting = 0;
}
