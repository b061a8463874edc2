// The SDL backend's audio device. While it is open, its callback pulls the
// mixer. After REST_AFTER_NS of silence (the stream's next samples all zero,
// the speaker off) it is closed; the stream's samples are then taken off at
// the output rate by machine time, exactly as the device would have played
// them, so the sound kit keeps its timing. When a sound lies within the
// samples due next, the device opens again, and the silence before the
// sound is skipped: a freshly opened device takes a while to start playing,
// about as long as that silence would have lasted.
#include "i_sdl_audio.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include "i_mixer.h"

static const int AUDIO_RATE = 44100;
// Samples the device takes per callback: 512 (about 12 ms) keeps the way from
// a sound's start to the loudspeaker short while the sound kit keeps two
// frames queued ahead.
static const int AUDIO_CHUNK = 512;
static const uint64_t REST_AFTER_NS = 2000000000ULL;
// Looked at before each step: a retrace at the slowest rate and a device
// chunk, so the device is open again by the time the sound is due.
static const int LOOK_AHEAD = AUDIO_RATE / 60 + AUDIO_CHUNK;
// After a failed reopening, the next try waits this long.
static const uint64_t RETRY_NS = 1000000000ULL;

static SDL_AudioDeviceID device;
static int resting;
static uint64_t quiet_since_ns; // open: since when nothing has sounded
static uint64_t rest_ns;        // resting: machine time of the last sample taken off
static uint64_t retry_ns;       // resting: no reopening before this

static void audio_callback(void *, Uint8 *stream, int len)
{
    sound_mix((int16_t *)stream, len / 2);
}

// On a machine without a sound card the system's sound libraries print
// lines of their own diagnostics while SDL looks for a device. The game says
// in one line of its own that it runs without sound, so the standard error
// stream is sent to /dev/null while the device is looked for. Returns the
// saved stream for restore_stderr, or -1 when it could not be redirected.
static int silence_stderr(void)
{
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    if (saved < 0 || null_fd < 0) {
        if (saved >= 0) close(saved);
        if (null_fd >= 0) close(null_fd);
        return -1;
    }
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
    return saved;
}

static void restore_stderr(int saved)
{
    if (saved < 0) return;
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

// Opens and starts the device; 0 when there is none.
static SDL_AudioDeviceID open_device(void)
{
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = AUDIO_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = AUDIO_CHUNK;
    want.callback = audio_callback;
    int saved_stderr = silence_stderr();
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    restore_stderr(saved_stderr);
    if (id)
        SDL_PauseAudioDevice(id, 0);
    return id;
}

void sdl_audio_start(void)
{
    int saved_stderr = silence_stderr();
    int subsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    restore_stderr(saved_stderr);
    device = subsystem ? open_device() : 0;
    sound_init(device != 0, AUDIO_RATE);
    resting = 0;
    quiet_since_ns = 0;
}

static void rest(uint64_t ns)
{
    SDL_CloseAudioDevice(device);
    device = 0;
    resting = 1;
    rest_ns = ns;
    retry_ns = 0;
}

// Samples the device would have played from the last one taken off to ns.
static int samples_due(uint64_t ns)
{
    return ns > rest_ns ? (int)((ns - rest_ns) * AUDIO_RATE / 1000000000ULL) : 0;
}

void sdl_audio_play_to(uint64_t ns)
{
    if (device) {
        if (sound_first_audible(LOOK_AHEAD) >= 0 || !quiet_since_ns)
            quiet_since_ns = ns;
        else if (ns - quiet_since_ns >= REST_AFTER_NS)
            rest(ns);
        return;
    }
    if (!resting)
        return;
    int due = samples_due(ns);
    int sound_at = sound_first_audible(due + LOOK_AHEAD);
    if (sound_at >= 0 && ns >= retry_ns) {
        device = open_device();
        if (device) {
            sound_drop(sound_at);
            resting = 0;
            quiet_since_ns = ns;
            return;
        }
        retry_ns = ns + RETRY_NS;
    }
    sound_drop(due);
    rest_ns += (uint64_t)due * 1000000000ULL / AUDIO_RATE;
}

int sdl_audio_resting(void)
{
    return resting;
}

void sdl_audio_stop(void)
{
    if (device)
        SDL_CloseAudioDevice(device);
    device = 0;
    resting = 0;
}
