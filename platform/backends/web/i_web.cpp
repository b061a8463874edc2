// The browser backend: the page's canvas shows the screen at its own size
// (the page scales it), the page's key events become keyboard controller
// bytes, Web Audio pulls the mixer once the player has pressed a key, and
// waits sleep through emscripten_sleep, so the browser runs between frames.
#include "i_web.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <SDL_scancode.h>

#include <math.h>
#include <stdint.h>

#include <vector>

#include "i_clock.h"
#include "i_frame.h"
#include "i_hostkeys.h"
#include "i_keymap.h"
#include "i_mixer.h"
#include "i_quit.h"

static const int AUDIO_RATE = 44100;

static double start_ms;
// The screen's pixels in 0xAARRGGBB as last converted, and the changed box
// as bytes in the canvas's order (R, G, B, A).
static std::vector<uint32_t> frame;
static std::vector<uint8_t> box_rgba;
static int full_redraw;
// When the program last came back from a wait (0 before the first).
static double busy_since_ms;

// Puts a w x h box of RGBA pixels at (x, y) of the page's canvas, which is
// made screen_w x screen_h first (a new size clears it).
EM_JS(void, web_canvas_put, (const uint8_t *rgba, int x, int y, int w, int h, int screen_w,
                             int screen_h), {
    const canvas = Module['canvas'];
    if (!canvas) return;
    if (canvas.width != screen_w || canvas.height != screen_h) {
        canvas.width = screen_w;
        canvas.height = screen_h;
    }
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4);
    canvas.getContext('2d').putImageData(new ImageData(pixels, w, h), x, y);
});

// Makes Web Audio pull the mixer (web_audio_fill) from the player's first key
// press or click on: browsers start sound only after one. Returns 0 when the
// browser has no Web Audio.
EM_JS(int, web_audio_prepare, (int rate), {
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType) return 0;
    const CHUNK = 1024;
    const start = function() {
        if (Module.kivoAudio) {
            Module.kivoAudio.resume();
            return;
        }
        const context = new AudioContextType({sampleRate: rate});
        const node = context.createScriptProcessor(CHUNK, 0, 1);
        const samples = _malloc(CHUNK * 2);
        node.onaudioprocess = function(event) {
            const out = event.outputBuffer.getChannelData(0);
            if (ABORT || runtimeExited) {
                out.fill(0);
                return;
            }
            _web_audio_fill(samples, out.length);
            const mixed = HEAP16.subarray(samples >> 1, (samples >> 1) + out.length);
            for (let i = 0; i < out.length; i++) out[i] = mixed[i] / 32768;
        };
        node.connect(context.destination);
        Module.kivoAudio = context;
    };
    window.addEventListener('keydown', start, true);
    window.addEventListener('pointerdown', start, true);
    Module.kivoAudioStop = function() {
        window.removeEventListener('keydown', start, true);
        window.removeEventListener('pointerdown', start, true);
        if (Module.kivoAudio) Module.kivoAudio.close();
    };
    return 1;
});

EM_JS(void, web_audio_stop, (void), {
    if (Module.kivoAudioStop) Module.kivoAudioStop();
});

// Time the program spent between two waits, for the page's frame figures.
EM_JS(void, web_note_busy, (double ms), {
    const stats = Module.kivoFrameStats || (Module.kivoFrameStats = {count: 0, total: 0, max: 0});
    stats.count++;
    stats.total += ms;
    if (ms > stats.max) stats.max = ms;
});

// The audio callback's way into the mixer.
extern "C" EMSCRIPTEN_KEEPALIVE void web_audio_fill(int16_t *out, int count)
{
    sound_mix(out, count);
}

static uint64_t web_now_ns(void)
{
    return (uint64_t)((emscripten_get_now() - start_ms) * 1e6);
}

// Keys the browser keeps for itself even while the game has the focus:
// reload, full screen and its developer tools. The game still sees them.
static int browser_keeps(int scancode)
{
    return scancode == SDL_SCANCODE_F5 || scancode == SDL_SCANCODE_F11 ||
           scancode == SDL_SCANCODE_F12;
}

// Key changes go to the game; the browser's default action (scrolling,
// focus moves, shortcuts) is cancelled for the keys the game knows.
static EM_BOOL on_key(int event_type, const EmscriptenKeyboardEvent *event, void *)
{
    int scancode = I_ScancodeOfKeyPosition(event->code);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return EM_FALSE;
    if (event_type == EMSCRIPTEN_EVENT_KEYDOWN && !event->repeat)
        I_HostKey(scancode, 1);
    else if (event_type == EMSCRIPTEN_EVENT_KEYUP)
        I_HostKey(scancode, 0);
    return !browser_keeps(scancode);
}

// Keys held when the page loses the focus would never see their release.
static EM_BOOL on_blur(int, const EmscriptenFocusEvent *, void *)
{
    I_ReleaseHostKeys();
    return EM_FALSE;
}

static int web_start(void)
{
    start_ms = emscripten_get_now();
    const char *target = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(target, nullptr, EM_TRUE, on_key);
    emscripten_set_keyup_callback(target, nullptr, EM_TRUE, on_key);
    emscripten_set_blur_callback(target, nullptr, EM_TRUE, on_blur);
    sound_init(web_audio_prepare(AUDIO_RATE), AUDIO_RATE);
    full_redraw = 1;
    return 1;
}

// Sleeps in the browser's event loop until the target: the page draws,
// delivers key events and plays sound meanwhile.
static uint64_t web_wait_until(uint64_t target_ns)
{
    if (busy_since_ms > 0)
        web_note_busy(emscripten_get_now() - busy_since_ms);
    for (;;) {
        uint64_t now = web_now_ns();
        if (now >= target_ns || system_quit_pending()) {
            busy_since_ms = emscripten_get_now();
            return now;
        }
        emscripten_sleep((unsigned)ceil((double)(target_ns - now) / 1e6));
    }
}

// Web Audio pulls the mix through its callback.
static void web_play_audio_to(uint64_t)
{
}

// Nothing of the page depends on the retrace count.
static void web_retrace_passed(uint64_t, uint64_t)
{
}

// The page shows the console lines below the screen; the machine's state
// needs no line of its own there.
static void web_show_status(const char *)
{
}

// Notices belong to online play, which a page has not.
static void web_show_notice(const char *, int)
{
}

// Hands what changed of the screen since the last present to the canvas.
static void web_present(void)
{
    // One box around all changes: the canvas takes a box in one call.
    VideoBox box = {0, 0, 0, 0};
    int changed = video_changed_boxes(&box, 1);
    if (!changed && !full_redraw)
        return;
    int x = box.x, y = box.y, w = box.w, h = box.h;
    int screen_w, screen_h;
    video_shown_size(&screen_w, &screen_h);
    frame.resize((size_t)screen_w * screen_h);
    if (full_redraw) {
        x = y = 0;
        w = screen_w;
        h = screen_h;
        full_redraw = 0;
    }
    video_convert_box(x, y, w, h, frame.data());
    box_rgba.resize((size_t)w * h * 4);
    uint8_t *out = box_rgba.data();
    for (int row = y; row < y + h; row++) {
        const uint32_t *src = &frame[(size_t)row * screen_w + x];
        for (int col = 0; col < w; col++, out += 4) {
            out[0] = (uint8_t)(src[col] >> 16);
            out[1] = (uint8_t)(src[col] >> 8);
            out[2] = (uint8_t)src[col];
            out[3] = 0xFF;
        }
    }
    web_canvas_put(box_rgba.data(), x, y, w, h, screen_w, screen_h);
}

// The page stays open after the program ends, so the canvas is left as the
// machine shows it then (the text mode's black screen), not the last picture.
static void web_shut_down(void)
{
    full_redraw = 1;
    web_present();
    web_audio_stop();
    const char *target = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(target, nullptr, EM_TRUE, nullptr);
    emscripten_set_keyup_callback(target, nullptr, EM_TRUE, nullptr);
    emscripten_set_blur_callback(target, nullptr, EM_TRUE, nullptr);
}

const Backend web_backend = {
    web_start,         timer_host_ticks_of_day, web_now_ns,  web_wait_until,
    web_play_audio_to, web_retrace_passed,      web_present, web_shut_down,
    nullptr, // the browser tells key positions' characters only asynchronously
    web_show_status,   web_show_notice,
};
