// The machine's audio output: one mono stream of 16-bit samples that the
// sound kit writes ahead of time, with the PC speaker's square wave mixed
// in. The backend pulls the mix at its own pace (an audio device's callback,
// or the virtual clock).
#include "i_sound.h"

#include <mutex>
#include <vector>

#include "i_mixer.h"
#include "i_system.h"
#include "i_timer.h"

// Amplitude of the speaker's square wave.
static const int SPEAKER_LEVEL = 6000;
// The stream holds at most this many seconds written ahead.
static const int QUEUE_SECONDS = 2;

static std::mutex lock;
static int available;
static int rate = 44100;
static std::vector<int16_t> ring;
static size_t ring_read, ring_fill;
static unsigned speaker_hz;
static uint64_t speaker_phase; // samples since the tone started

void sound_init(int device_open, int sample_rate)
{
    std::lock_guard<std::mutex> g(lock);
    available = device_open;
    rate = sample_rate;
    ring.assign((size_t)rate * QUEUE_SECONDS, 0);
    ring_read = ring_fill = 0;
    speaker_hz = 0;
}

static int speaker_sample(void)
{
    if (!speaker_hz)
        return 0;
    // Half periods elapsed decide the level: odd half periods are low.
    uint64_t half = speaker_phase * 2 * speaker_hz / (uint64_t)rate;
    speaker_phase++;
    return half & 1 ? -SPEAKER_LEVEL : SPEAKER_LEVEL;
}

static void mix_locked(int16_t *out, int count)
{
    for (int i = 0; i < count; i++) {
        int v = 0;
        if (ring_fill) {
            v = ring[ring_read];
            ring_read = (ring_read + 1) % ring.size();
            ring_fill--;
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

void sound_shutdown(void)
{
    std::lock_guard<std::mutex> g(lock);
    available = 0;
    speaker_hz = 0;
}

void I_SpeakerOn(unsigned hz)
{
    if (!hz) {
        I_SpeakerOff();
        return;
    }
    {
        std::lock_guard<std::mutex> g(lock);
        if (hz == speaker_hz)
            return;
        if (!speaker_hz)
            speaker_phase = 0;
        else
            speaker_phase = speaker_phase * speaker_hz / hz; // keep the wave's position
        speaker_hz = hz;
    }
    I_Trace("tone_on", ",\"hz\":%u", hz);
}

void I_SpeakerOff(void)
{
    {
        std::lock_guard<std::mutex> g(lock);
        if (!speaker_hz)
            return;
        speaker_hz = 0;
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
    for (int i = 0; i < count && ring_fill < ring.size(); i++) {
        ring[(ring_read + ring_fill) % ring.size()] = samples[i];
        ring_fill++;
    }
}

int I_AudioQueued(void)
{
    std::lock_guard<std::mutex> g(lock);
    return (int)ring_fill;
}
