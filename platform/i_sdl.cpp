// The SDL2 backend: a resizable window showing the screen scaled with its
// aspect kept, host keys turned into keyboard controller bytes, the audio
// device, and sleeping between retraces without burning a core.
#include <SDL.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <set>
#include <vector>

#include "i_backend.h"
#include "i_frame.h"
#include "i_key_input.h"
#include "i_keymap.h"
#include "i_mixer.h"
#include "i_quit.h"
#include "i_timer.h"

static const int AUDIO_RATE = 44100;
// Samples the device takes per callback: 512 (about 12 ms) keeps the way from
// a sound's start to the loudspeaker short while the sound kit keeps two
// frames queued ahead.
static const int AUDIO_CHUNK = 512;

static SDL_Window *window;
// The window's picture at its own size, in 0xAARRGGBB; changed parts are
// copied to the window surface (which converts to the display's format).
static SDL_Surface *scaled;
// The screen's pixels in 0xAARRGGBB as last converted.
static std::vector<uint32_t> frame;
static SDL_AudioDeviceID audio_device;
static uint64_t start_counter;
static int full_redraw;
// SDL scancodes held down as far as the game has been told.
static std::set<int> held;

static uint64_t sdl_now_ns(void)
{
    uint64_t ticks = SDL_GetPerformanceCounter() - start_counter;
    uint64_t freq = SDL_GetPerformanceFrequency();
    return ticks / freq * 1000000000ULL + (ticks % freq) * 1000000000ULL / freq;
}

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

static void open_audio(void)
{
    int device_open = 0;
    int saved_stderr = silence_stderr();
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
    restore_stderr(saved_stderr);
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

static int env_set(const char *name)
{
    const char *value = getenv(name);
    return value && *value;
}

// SDL falls back to drivers without a screen (offscreen, dummy) when there is
// no display; those count only when asked for by name in SDL_VIDEODRIVER.
static int display_reachable(void)
{
    return env_set("SDL_VIDEODRIVER") || env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
}

static int driver_has_screen(void)
{
    if (env_set("SDL_VIDEODRIVER"))
        return 1;
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
}

static void sdl_present(void);

// Opens the window and the audio device; 0 when no display can be opened.
static int sdl_start(void)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Changed parts of the picture go straight to the display; a GPU-backed
    // framebuffer would upload and redraw the whole window for each of them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
    start_counter = SDL_GetPerformanceCounter();
    open_audio();
    full_redraw = 1;
    sdl_present();
    return 1;
}

static void sdl_shut_down(void)
{
    if (audio_device)
        SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    if (scaled)
        SDL_FreeSurface(scaled);
    scaled = nullptr;
    if (window)
        SDL_DestroyWindow(window);
    window = nullptr;
    SDL_Quit();
}

// The 4:3 area of a W x H window that shows the screen, centred, as large
// as fits.
static SDL_Rect picture_area(int W, int H)
{
    SDL_Rect r;
    if ((int64_t)W * 3 >= (int64_t)H * 4) {
        r.h = H;
        r.w = H * 4 / 3;
    } else {
        r.w = W;
        r.h = W * 3 / 4;
    }
    r.x = (W - r.w) / 2;
    r.y = (H - r.h) / 2;
    return r;
}

// Scales the source box into the picture area of `scaled` (nearest pixel)
// and returns the window rectangle it covers.
static SDL_Rect scale_box(SDL_Rect box, int w, int h, SDL_Rect area)
{
    // Window columns dx whose source column (dx * w / area.w) lies in the box.
    int dx0 = (box.x * area.w + w - 1) / w;
    int dx1 = ((box.x + box.w) * area.w + w - 1) / w;
    int dy0 = (box.y * area.h + h - 1) / h;
    int dy1 = ((box.y + box.h) * area.h + h - 1) / h;
    // Source column of each window column, worked out once per size.
    static std::vector<int> column;
    static int column_w, column_area_w;
    if (column_w != w || column_area_w != area.w) {
        column.resize(area.w);
        for (int dx = 0; dx < area.w; dx++)
            column[dx] = dx * w / area.w;
        column_w = w;
        column_area_w = area.w;
    }
    for (int dy = dy0; dy < dy1; dy++) {
        const uint32_t *src = &frame[(size_t)(dy * h / area.h) * w];
        uint32_t *dst = (uint32_t *)((char *)scaled->pixels + (size_t)(area.y + dy) * scaled->pitch) +
                        area.x;
        for (int dx = dx0; dx < dx1; dx++)
            dst[dx] = src[column[dx]];
    }
    SDL_Rect r = {area.x + dx0, area.y + dy0, dx1 - dx0, dy1 - dy0};
    return r;
}

// Shows what changed of the screen since the last present: only the box
// of changed pixels is converted through the palette, scaled and handed to
// the display.
static void sdl_present(void)
{
    if (!window)
        return;
    SDL_Rect box;
    int changed = video_changed_box(&box.x, &box.y, &box.w, &box.h);
    if (!changed && !full_redraw)
        return;
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (!surface)
        return;
    if (!scaled || scaled->w != surface->w || scaled->h != surface->h) {
        if (scaled)
            SDL_FreeSurface(scaled);
        scaled = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                SDL_PIXELFORMAT_ARGB8888);
        if (!scaled)
            return;
        full_redraw = 1;
    }
    int w, h;
    video_shown_size(&w, &h);
    frame.resize((size_t)w * h);
    if (full_redraw) {
        box = {0, 0, w, h};
        SDL_FillRect(scaled, nullptr, 0xFF000000u);
    }
    video_convert_box(box.x, box.y, box.w, box.h, frame.data());
    SDL_Rect r = scale_box(box, w, h, picture_area(scaled->w, scaled->h));
    if (full_redraw)
        r = {0, 0, scaled->w, scaled->h};
    SDL_BlitSurface(scaled, &r, surface, &r);
    SDL_UpdateWindowSurfaceRects(window, &r, 1);
    full_redraw = 0;
}

// Retrace from which each key's next change may arrive. A key's changes
// reach the game at least KEY_MIN_RETRACES apart (50 ms at 60 Hz), so that a
// tap shorter than that is still seen down, and a quick double tap seen
// twice, by loops that poll the key table every frame or two.
static const uint64_t KEY_MIN_RETRACES = 3;
static std::map<int, uint64_t> key_next_retrace;

static void send_key(int scancode, int down)
{
    unsigned char bytes[8];
    int n = I_KeyBytes(scancode, down, bytes);
    uint64_t at = I_RetraceCount() + 1;
    auto next = key_next_retrace.find(scancode);
    if (next != key_next_retrace.end() && next->second > at)
        at = next->second;
    if (n)
        keyboard_host_bytes(at, bytes, n);
    key_next_retrace[scancode] = at + KEY_MIN_RETRACES;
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
    full_redraw = 1;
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
            full_redraw = 1;
        break;
    default:
        break;
    }
}

// Keys and quit requests reach the game only at retrace boundaries, so
// events need not wake the wait early: it sleeps to the target in one go (a
// window close is then seen within one retrace).
static uint64_t sdl_wait_until(uint64_t target_ns)
{
    SDL_Event ev;
    for (;;) {
        while (SDL_PollEvent(&ev))
            handle_event(ev);
        uint64_t now = sdl_now_ns();
        if (now >= target_ns)
            return now;
        uint64_t wait = target_ns - now;
        struct timespec ts = {(time_t)(wait / 1000000000ULL), (long)(wait % 1000000000ULL)};
        nanosleep(&ts, nullptr);
    }
}

// BIOS time of day: ticks since the host's local midnight.
static uint32_t sdl_start_ticks(void)
{
    time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    uint64_t seconds = (uint64_t)lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
    return (uint32_t)(seconds * 1193182 / 65536);
}

// The audio device pulls the mix through its callback.
static void sdl_play_audio_to(uint64_t)
{
}

static void sdl_retrace_passed(uint64_t, uint64_t)
{
}

const Backend sdl_backend = {
    sdl_start,         sdl_start_ticks,    sdl_now_ns,   sdl_wait_until,
    sdl_play_audio_to, sdl_retrace_passed, sdl_present,  sdl_shut_down,
};
