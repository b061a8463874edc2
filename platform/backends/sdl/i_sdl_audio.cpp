// The SDL backend's audio device. While it is open, its callback pulls the
// mixer; it rests while nothing sounds (i_audio_rest.h).
#include "i_sdl_audio.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include "i_audio_rest.h"
#include "i_mixer.h"

static const int AUDIO_RATE = 44100;
// Samples the device takes per callback: 512 (about 12 ms) keeps the way from
// a sound's start to the loudspeaker short while the sound kit keeps two
// frames queued ahead.
static const int AUDIO_CHUNK = 512;

static SDL_AudioDeviceID device;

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

static int reopen_device(void)
{
    device = open_device();
    return device != 0;
}

static void close_device(void)
{
    SDL_CloseAudioDevice(device);
    device = 0;
}

static const AudioRestDevice sdl_device = {reopen_device, close_device, AUDIO_RATE, AUDIO_CHUNK};

void sdl_audio_start(void)
{
    int saved_stderr = silence_stderr();
    int subsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    restore_stderr(saved_stderr);
    device = subsystem ? open_device() : 0;
    sound_init(device != 0, AUDIO_RATE);
    audio_rest_start(device ? &sdl_device : nullptr, 1);
}

void sdl_audio_play_to(uint64_t ns)
{
    audio_rest_play_to(ns);
}

int sdl_audio_resting(void)
{
    return audio_rest_resting();
}

void sdl_audio_stop(void)
{
    audio_rest_stop();
}
