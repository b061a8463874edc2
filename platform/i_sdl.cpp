// The SDL2 backend: a resizable window showing the screen scaled with its
// aspect kept, host keys turned into keyboard controller bytes, the audio
// device, and sleeping between retraces without burning a core.
#include <SDL.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <set>
#include <vector>

#include "i_keyboard.h"
#include "i_keymap.h"
#include "i_machine.h"

static const int AUDIO_RATE = 44100;
// Samples the device takes per callback: 512 (about 12 ms) keeps the way from
// a sound's start to the loudspeaker short while the sound kit keeps two
// frames queued ahead.
static const int AUDIO_CHUNK = 512;

static SDL_Window *window;
static SDL_Renderer *renderer;
static SDL_Texture *texture;
static int texture_w, texture_h;
static std::vector<uint32_t> frame;
static SDL_AudioDeviceID audio_device;
static uint64_t start_counter;
static int force_present;
// SDL scancodes held down as far as the game has been told.
static std::set<int> held;

uint64_t sdl_real_ns(void)
{
    uint64_t ticks = SDL_GetPerformanceCounter() - start_counter;
    uint64_t freq = SDL_GetPerformanceFrequency();
    return ticks / freq * 1000000000ULL + (ticks % freq) * 1000000000ULL / freq;
}

static void audio_callback(void *, Uint8 *stream, int len)
{
    sound_mix((int16_t *)stream, len / 2);
}

static void open_audio(void)
{
    int device_open = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want, have;
        SDL_zero(want);
        want.freq = AUDIO_RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = AUDIO_CHUNK;
        want.callback = audio_callback;
        audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        device_open = audio_device != 0;
    }
    sound_init(device_open, AUDIO_RATE);
    if (audio_device)
        SDL_PauseAudioDevice(audio_device, 0);
}

// Twice the screen's size where the desktop has room for it.
static int window_scale(void)
{
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= 1280 && usable.h >= 1000)
        return 2;
    return 1;
}

// SDL falls back to drivers without a screen (offscreen, dummy) when there is
// no display; those count only when asked for by name in SDL_VIDEODRIVER.
static int display_reachable(void)
{
    const char *asked = getenv("SDL_VIDEODRIVER");
    if (asked && *asked)
        return 1;
    return (getenv("DISPLAY") && *getenv("DISPLAY")) ||
           (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
}

static int driver_has_screen(void)
{
    const char *asked = getenv("SDL_VIDEODRIVER");
    const char *driver = SDL_GetCurrentVideoDriver();
    if (asked && *asked)
        return 1;
    return driver && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
}

int sdl_init(void)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (!display_reachable() || SDL_Init(SDL_INIT_VIDEO) != 0)
        return 0;
    if (!driver_has_screen()) {
        SDL_Quit();
        return 0;
    }
    int scale = window_scale();
    window = SDL_CreateWindow("KIVO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              640 * scale, 480 * scale, SDL_WINDOW_RESIZABLE);
    if (!window) {
        SDL_Quit();
        return 0;
    }
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 0;
    }
    SDL_RenderSetLogicalSize(renderer, 640, 480);
    start_counter = SDL_GetPerformanceCounter();
    open_audio();
    force_present = 1;
    sdl_present();
    return 1;
}

void sdl_shutdown(void)
{
    if (audio_device)
        SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    if (texture)
        SDL_DestroyTexture(texture);
    texture = nullptr;
    if (renderer)
        SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    if (window)
        SDL_DestroyWindow(window);
    window = nullptr;
    SDL_Quit();
}

void sdl_present(void)
{
    if (!renderer)
        return;
    if (!video_frame_changed() && !force_present)
        return;
    force_present = 0;
    int w, h;
    video_shown_size(&w, &h);
    if (!texture || w != texture_w || h != texture_h) {
        if (texture)
            SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, w, h);
        texture_w = w;
        texture_h = h;
    }
    frame.resize((size_t)w * h);
    video_shown_frame(frame.data());
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (texture) {
        SDL_UpdateTexture(texture, nullptr, frame.data(), w * 4);
        // The whole 4:3 logical area: 320x200 is stretched like a monitor
        // would show it.
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    }
    SDL_RenderPresent(renderer);
}

static void send_key(int scancode, int down)
{
    unsigned char bytes[8];
    int n = I_KeyBytes(scancode, down, bytes);
    if (n)
        I_QueueKeyBytes(bytes, n);
    if (down)
        held.insert(scancode);
    else
        held.erase(scancode);
}

// Keys held when the window loses the focus would never see their release.
static void release_held_keys(void)
{
    std::set<int> keys = held;
    for (int scancode : keys)
        send_key(scancode, 0);
}

static void toggle_fullscreen(void)
{
    Uint32 flags = SDL_GetWindowFlags(window);
    SDL_SetWindowFullscreen(window, flags & SDL_WINDOW_FULLSCREEN_DESKTOP
                                        ? 0
                                        : SDL_WINDOW_FULLSCREEN_DESKTOP);
    force_present = 1;
}

static void handle_event(const SDL_Event &ev)
{
    switch (ev.type) {
    case SDL_QUIT:
        system_request_quit(0, "window");
        break;
    case SDL_KEYDOWN:
        if (ev.key.repeat)
            break;
        if (ev.key.keysym.scancode == SDL_SCANCODE_RETURN && (ev.key.keysym.mod & KMOD_ALT))
            toggle_fullscreen();
        send_key(ev.key.keysym.scancode, 1);
        break;
    case SDL_KEYUP:
        if (held.count(ev.key.keysym.scancode))
            send_key(ev.key.keysym.scancode, 0);
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            release_held_keys();
        else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            force_present = 1;
        break;
    default:
        break;
    }
}

// Keys reach the game only at retrace boundaries, so events need not wake
// the wait early: it sleeps to the target in one go (a window close is then
// seen within one retrace).
uint64_t sdl_wait_until(uint64_t target_ns)
{
    SDL_Event ev;
    for (;;) {
        while (SDL_PollEvent(&ev))
            handle_event(ev);
        uint64_t now = sdl_real_ns();
        if (now >= target_ns || system_quit_pending())
            return now;
        uint64_t wait = target_ns - now;
        struct timespec ts = {(time_t)(wait / 1000000000ULL), (long)(wait % 1000000000ULL)};
        nanosleep(&ts, nullptr);
    }
}
