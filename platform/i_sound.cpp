// The machine's audio output: one mono stream of 16-bit samples that the
// sound kit writes ahead of time, with the PC speaker's square wave mixed
// in. The SDL backend's audio device pulls the mix; the headless backend
// pulls it by virtual time and can write it to a WAVE file.
#include "i_sound.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "i_machine.h"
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

static FILE *wav_file;
static uint64_t samples_played;
static uint64_t wav_samples;

static void put_le(unsigned char *p, uint32_t v, int n)
{
    for (int i = 0; i < n; i++)
        p[i] = (v >> (8 * i)) & 0xFF;
}

static void write_wav_header(void)
{
    unsigned char h[44];
    uint32_t data_bytes = (uint32_t)(wav_samples * 2);
    memcpy(h, "RIFF", 4);
    put_le(h + 4, 36 + data_bytes, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2); // PCM
    put_le(h + 22, 1, 2); // mono
    put_le(h + 24, rate, 4);
    put_le(h + 28, rate * 2, 4);
    put_le(h + 32, 2, 2);
    put_le(h + 34, 16, 2);
    memcpy(h + 36, "data", 4);
    put_le(h + 40, data_bytes, 4);
    fseek(wav_file, 0, SEEK_SET);
    fwrite(h, 1, sizeof h, wav_file);
    fseek(wav_file, 0, SEEK_END);
}

void sound_init(int device_open, int sample_rate)
{
    std::lock_guard<std::mutex> g(lock);
    available = device_open && !machine_options.no_audio;
    rate = sample_rate;
    ring.assign((size_t)rate * QUEUE_SECONDS, 0);
    ring_read = ring_fill = 0;
    speaker_hz = 0;
    samples_played = wav_samples = 0;
    const std::string &path = machine_options.wav_path;
    if (!path.empty()) {
        wav_file = fopen(path.c_str(), "wb");
        if (!wav_file) {
            fprintf(stderr, "kivo: cannot write %s: %s\n", path.c_str(), strerror(errno));
            exit(2);
        }
        write_wav_header();
    }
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

void sound_advance_to(uint64_t now_ns)
{
    std::lock_guard<std::mutex> g(lock);
    uint64_t due = now_ns / 1000 * (uint64_t)rate / 1000000;
    int16_t buf[1024];
    while (samples_played < due) {
        int n = due - samples_played < 1024 ? (int)(due - samples_played) : 1024;
        mix_locked(buf, n);
        if (wav_file) {
            fwrite(buf, sizeof buf[0], n, wav_file);
            wav_samples += n;
        }
        samples_played += n;
    }
}

void sound_shutdown(void)
{
    std::lock_guard<std::mutex> g(lock);
    if (wav_file) {
        write_wav_header();
        fclose(wav_file);
        wav_file = nullptr;
    }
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
