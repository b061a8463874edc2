// The PC's audio output: one mono stream of 16-bit samples that the
// sound kit writes ahead of time, with the PC speaker's square wave mixed
// in, band-limited to what the output rate can carry. The backend pulls the
// mix at its own pace (an audio device's callback, or the virtual clock).
#include "i_sound.h"

#include <math.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "i_mixer.h"
#include "i_options.h"
#include "i_system.h"
#include "i_timer.h"

// Amplitude of the speaker's square wave.
static const int SPEAKER_LEVEL = 6000;
// A square wave of amplitude 1 is 4/pi times the sum of sin(k x) / k over
// its odd harmonics k.
static const double SQUARE_WAVE_GAIN = 4 / M_PI;
// The stream holds at most this many seconds written ahead.
static const int QUEUE_SECONDS = 2;

static std::mutex lock;
static int available;
static int rate = 44100;
// The stream written ahead, and where the mix stands in it and in the
// speaker's tone: PC state, which a snapshot copies.
static std::vector<int16_t> ring;
static struct {
    size_t ring_read, ring_fill;
    unsigned speaker_hz;
    double speaker_cycle;  // position in the tone's period, 0 to 1
    int speaker_harmonic;  // highest odd harmonic below half the rate
} mixer;

void sound_init(int device_open, int sample_rate)
{
    std::lock_guard<std::mutex> g(lock);
    available = device_open && !pc_options.no_audio;
    rate = sample_rate;
    ring.assign((size_t)rate * QUEUE_SECONDS, 0);
    mixer.ring_read = mixer.ring_fill = 0;
    mixer.speaker_hz = 0;
    mixer.speaker_harmonic = 0;
}

// The speaker's square wave built from its odd harmonics below half the
// output rate, so that it sounds at its own pitch and nothing folds back
// from above: a tone above hearing (the real speaker's silent 50 kHz) has
// none and stays silent. The sines of the harmonics come from the
// recurrence sin((k + 2) x) = 2 cos(2 x) sin(k x) - sin((k - 2) x).
static int speaker_sample(void)
{
    if (!mixer.speaker_harmonic)
        return 0;
    double x = 2 * M_PI * mixer.speaker_cycle;
    double twice_cos_2x = 2 * cos(2 * x);
    double sin_k = sin(x), sin_before = -sin_k;
    double sum = 0;
    for (int k = 1; k <= mixer.speaker_harmonic; k += 2) {
        sum += sin_k / k;
        double sin_next = twice_cos_2x * sin_k - sin_before;
        sin_before = sin_k;
        sin_k = sin_next;
    }
    mixer.speaker_cycle += (double)mixer.speaker_hz / rate;
    mixer.speaker_cycle -= floor(mixer.speaker_cycle);
    return (int)lround(SPEAKER_LEVEL * SQUARE_WAVE_GAIN * sum);
}

static void mix_locked(int16_t *out, int count)
{
    for (int i = 0; i < count; i++) {
        int v = 0;
        if (mixer.ring_fill) {
            v = ring[mixer.ring_read];
            mixer.ring_read = (mixer.ring_read + 1) % ring.size();
            mixer.ring_fill--;
        }
        v += speaker_sample();
        out[i] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

void sound_mix(int16_t *out, int count)
{
    std::lock_guard<std::mutex> g(lock);
    mix_locked(out, count);
}

int sound_first_audible(int count)
{
    std::lock_guard<std::mutex> g(lock);
    if (mixer.speaker_harmonic)
        return 0;
    size_t n = count < 0 ? 0 : std::min((size_t)count, mixer.ring_fill);
    for (size_t i = 0; i < n; i++)
        if (ring[(mixer.ring_read + i) % ring.size()])
            return (int)i;
    return -1;
}

void sound_drop(int count)
{
    std::lock_guard<std::mutex> g(lock);
    size_t n = count < 0 ? 0 : std::min((size_t)count, mixer.ring_fill);
    mixer.ring_read = (mixer.ring_read + n) % ring.size();
    mixer.ring_fill -= n;
}

void sound_hold(int hold)
{
    if (hold)
        lock.lock();
    else
        lock.unlock();
}

void sound_state(void **at, size_t *bytes)
{
    *at = &mixer;
    *bytes = sizeof mixer;
}

void sound_stream(void **at, size_t *bytes)
{
    *at = ring.data();
    *bytes = ring.size() * sizeof ring[0];
}

void sound_shutdown(void)
{
    std::lock_guard<std::mutex> g(lock);
    available = 0;
    mixer.speaker_hz = 0;
    mixer.speaker_harmonic = 0;
}

// The highest odd multiple of hz below half the output rate; 0 when even
// the tone itself lies above it.
static int highest_odd_harmonic(unsigned hz)
{
    uint64_t below = ((uint64_t)rate - 1) / (2 * (uint64_t)hz);
    if (below == 0)
        return 0;
    return (int)(below % 2 ? below : below - 1);
}

void I_SpeakerOn(unsigned hz)
{
    if (!hz) {
        I_SpeakerOff();
        return;
    }
    {
        std::lock_guard<std::mutex> g(lock);
        if (hz == mixer.speaker_hz)
            return;
        if (!mixer.speaker_hz)
            mixer.speaker_cycle = 0; // a new tone starts its period; a changed one keeps its place
        mixer.speaker_hz = hz;
        mixer.speaker_harmonic = highest_odd_harmonic(hz);
    }
    I_Trace("tone_on", ",\"hz\":%u", hz);
}

void I_SpeakerOff(void)
{
    {
        std::lock_guard<std::mutex> g(lock);
        if (!mixer.speaker_hz)
            return;
        mixer.speaker_hz = 0;
        mixer.speaker_harmonic = 0;
    }
    I_Trace("tone_off", "%s", "");
}

void I_SpeakerBeep(unsigned hz, unsigned ms)
{
    I_SpeakerOn(hz);
    I_DelayMs(ms);
    I_SpeakerOff();
}

int I_AudioAvailable(void)
{
    return available;
}

int I_AudioRate(void)
{
    return rate;
}

void I_AudioWrite(const int16_t *samples, int count)
{
    std::lock_guard<std::mutex> g(lock);
    if (!available)
        return;
    for (int i = 0; i < count && mixer.ring_fill < ring.size(); i++) {
        ring[(mixer.ring_read + mixer.ring_fill) % ring.size()] = samples[i];
        mixer.ring_fill++;
    }
}

int I_AudioQueued(void)
{
    std::lock_guard<std::mutex> g(lock);
    return (int)mixer.ring_fill;
}
