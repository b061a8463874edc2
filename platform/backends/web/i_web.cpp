// The browser backend: the page's canvas shows the screen at its own size
// (the page scales it), the canvas's key events become keyboard controller
// bytes, Web Audio pulls the mixer through the page's audio context, and
// waits sleep in the browser's event loop (page_sleep), so the browser runs
// between frames.
//
// What the page gives the program on its Module object: `canvas` (with its
// 2D context made by the page), `kivoAudio` (the page's audio context and
// its want(on) switch, or null without Web Audio), `kivoLayout` (the
// keyboard layout's characters by key position, or null where the browser
// does not tell them), `kivoPads` (whose `seen` says that a game
// controller has shown itself: browsers show one after its first button),
// `kivoTimer` (a timer that keeps its time in a hidden tab, see
// i_page_sleep.h), `kivoMatchChanged(underway)`, called as a match
// starts and ends, and `kivoScreenSize(width, height)`, called as the
// screen's mode changes its size (320x200 for the intro, 640x480 for the
// title and the matches). Online, `kivoStatus(line)` and `kivoNotice(text, held)`
// show the session's status line ("room CODE - machine N with machine 2 -
// waiting for ...") and its notices (null takes them away; a held one is
// the session's last word, which the page keeps after the program ends),
// and `kivoNote(text)` the line along the picture's edge that says what the
// game waits for (null takes it away).
// What it learns back: `kivoMatchUnderway`; the exported web_page_closing
// ends the program in order (set-up remembered) when the page goes away,
// web_request_quit asks it to end in order once it wakes, and
// web_key_position names the key position of a key code (the page presses
// keys for touches).
#include "i_web.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <SDL_scancode.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "i_audio_rest.h"
#include "i_clock.h"
#include "i_frame.h"
#include "machine_keys.h"
#include "i_keymap.h"
#include "i_keynames.h"
#include "i_mixer.h"
#include "i_page_sleep.h"
#include "i_pad_keys.h"
#include "i_quit.h"

// The page's canvas; key events count only while it has the focus, so the
// page's own controls keep theirs.
static const char SCREEN[] = "#screen";
// Boxes of changed pixels handed to the canvas at most in one present; more
// changes than that go as one box around them all.
static const int PRESENT_BOXES = 16;
// Samples Web Audio asks for at a time (about 23 ms at 44.1 kHz).
static const int AUDIO_CHUNK = 1024;
// The longest the program keeps the browser from its events.
static const double LONGEST_BUSY_MS = 100;

static double start_ms;
// A changed box of the screen as the canvas takes it: per pixel the bytes
// R, G, B, A.
static std::vector<uint32_t> box_rgba;
static int full_redraw;
// When the program last came back from a wait (0 before the first).
static double busy_since_ms;
// Buttons of each game controller held, one bit per PadButton.
static int pad_held[PAD_COUNT];
// What the page was last told about a match.
static int match_told;
// Whether the audio device is wanted on (not resting).
static int audio_wanted;

// Puts a w x h box of RGBA pixels at (x, y) of the page's canvas, which is
// made screen_w x screen_h first (a new size clears it).
EM_JS(void, web_canvas_put, (const uint8_t *rgba, int x, int y, int w, int h, int screen_w,
                             int screen_h), {
    const canvas = Module['canvas'];
    if (!canvas) return;
    if (canvas.width != screen_w || canvas.height != screen_h) {
        canvas.width = screen_w;
        canvas.height = screen_h;
        if (Module['kivoScreenSize']) Module['kivoScreenSize'](screen_w, screen_h);
    }
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4);
    canvas.getContext('2d').putImageData(new ImageData(pixels, w, h), x, y);
});

// Connects the mixer (web_audio_fill) to the page's audio context. Returns
// its sample rate, or 0 when the page has no Web Audio.
EM_JS(int, web_audio_connect, (int chunk), {
    const audio = Module['kivoAudio'];
    if (!audio) return 0;
    const node = audio.context.createScriptProcessor(chunk, 0, 1);
    const samples = _malloc(chunk * 2);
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
    node.connect(audio.context.destination);
    Module.kivoAudioNode = node;
    return audio.context.sampleRate;
});

// Asks the page to play sound (on != 0) or to let the audio context sleep.
// Returns 0 when sound cannot play yet: browsers start it only after the
// player's first key press or click on the page.
EM_JS(int, web_audio_want, (int on), {
    const audio = Module['kivoAudio'];
    return audio ? audio.want(!!on) : 0;
});

EM_JS(void, web_audio_disconnect, (void), {
    if (Module.kivoAudioNode) {
        Module.kivoAudioNode.onaudioprocess = null;
        Module.kivoAudioNode.disconnect();
        Module.kivoAudioNode = null;
    }
    if (Module['kivoAudio']) Module['kivoAudio'].want(false);
});

// Buttons held now on controllers 0 to pads - 1, per_pad bits each from
// the lowest: bit i for the standard mapping's button order[i] (one per
// PadButton), none for no controller there; -1 before the page has seen
// any. The browser's controllers are read once for them all.
EM_JS(int, web_pads_buttons, (int pads, const int *order, int per_pad), {
    const seen = Module['kivoPads'];
    if (!seen || !seen.seen || !navigator.getGamepads) return -1;
    const gamepads = navigator.getGamepads();
    let bits = 0;
    for (let pad = 0; pad < pads; pad++) {
        const gamepad = gamepads[pad];
        if (!gamepad || !gamepad.connected || gamepad.mapping !== 'standard') continue;
        for (let i = 0; i < per_pad; i++) {
            const button = gamepad.buttons[HEAP32[(order >> 2) + i]];
            if (button && button.pressed)
                bits |= 1 << (pad * per_pad + i);
        }
    }
    return bits;
});

EM_JS(int, web_page_hidden, (void), { return document.hidden ? 1 : 0; });

// Sleeps until the page is shown again; the browser wakes nothing meanwhile.
EM_ASYNC_JS(void, web_wait_shown, (void), {
    await new Promise(function(resolve) {
        const look = function() {
            if (document.hidden) return;
            document.removeEventListener('visibilitychange', look);
            resolve();
        };
        document.addEventListener('visibilitychange', look);
        look();
    });
});

EM_JS(void, web_tell_match, (int underway), {
    Module.kivoMatchUnderway = !!underway;
    if (Module['kivoMatchChanged']) Module['kivoMatchChanged'](!!underway);
});

// The character the keyboard layout puts on the key position (a
// KeyboardEvent.code name): its code point, 0 for none, -1 when the
// browser does not tell.
EM_JS(long, web_layout_character, (const char *position), {
    const layout = Module['kivoLayout'];
    if (!layout) return -1;
    const character = layout.get(UTF8ToString(position));
    if (!character) return 0;
    const point = character.codePointAt(0);
    return String.fromCodePoint(point) === character ? point : 0;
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

// The page goes away (closed, reloaded, another address): the program ends
// as when a window is closed, so the set-up is remembered. Called from the
// page while the program sleeps in a wait.
extern "C" EMSCRIPTEN_KEEPALIVE void web_page_closing(void)
{
    system_request_quit(0, "window");
    system_serve_quit();
}

// The page wants the program to end in order and start again (to play in a
// room, say): the quit is served where the PC serves a closed window's.
extern "C" EMSCRIPTEN_KEEPALIVE void web_request_quit(void)
{
    system_request_quit(0, "window");
}

// The key position (KeyboardEvent.code) of the key with key table code
// `code`; null for a code no keyboard key has (a controller's button).
extern "C" EMSCRIPTEN_KEEPALIVE const char *web_key_position(int code)
{
    return keymap_position_name(keymap_scancode_of_code(code));
}

static uint64_t web_now_ns(void)
{
    return (uint64_t)((emscripten_get_now() - start_ms) * 1e6);
}

// Keys the browser keeps for itself even while the game has the focus:
// reload, the move to its address bar (the keyboard's way out of the
// picture, which takes every other key), full screen and its developer
// tools. The game still sees them.
static int browser_keeps(int scancode)
{
    return scancode == SDL_SCANCODE_F5 || scancode == SDL_SCANCODE_F6 ||
           scancode == SDL_SCANCODE_F11 || scancode == SDL_SCANCODE_F12;
}

// Key changes go to the game; the browser's default action (scrolling,
// focus moves, shortcuts) is cancelled for the keys the game knows.
static EM_BOOL on_key(int event_type, const EmscriptenKeyboardEvent *event, void *)
{
    int scancode = keymap_scancode_of_position(event->code);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return EM_FALSE;
    if (event_type == EMSCRIPTEN_EVENT_KEYDOWN && !event->repeat)
        machine_key_change(scancode, 1);
    else if (event_type == EMSCRIPTEN_EVENT_KEYUP)
        machine_key_change(scancode, 0);
    return !browser_keeps(scancode);
}

// Keys held when the picture loses the focus would never see their release.
static EM_BOOL on_blur(int, const EmscriptenFocusEvent *, void *)
{
    machine_keys_release();
    return EM_FALSE;
}

static int audio_open(void)
{
    audio_wanted = web_audio_want(1);
    return audio_wanted;
}

static void audio_close(void)
{
    audio_wanted = 0;
    web_audio_want(0);
}

static AudioRestDevice audio_device = {audio_open, audio_close, 0, AUDIO_CHUNK};

static int web_start(void)
{
    start_ms = emscripten_get_now();
    emscripten_set_keydown_callback(SCREEN, nullptr, EM_TRUE, on_key);
    emscripten_set_keyup_callback(SCREEN, nullptr, EM_TRUE, on_key);
    emscripten_set_blur_callback(SCREEN, nullptr, EM_TRUE, on_blur);
    // The device rests from the start and opens for the first sound, once
    // the browser lets it play.
    audio_device.rate = web_audio_connect(AUDIO_CHUNK);
    sound_init(audio_device.rate != 0, audio_device.rate ? audio_device.rate : 44100);
    audio_rest_start(audio_device.rate ? &audio_device : nullptr, 0);
    full_redraw = 1;
    match_told = 0;
    return 1;
}

// A game played at this page alone stops while the page is hidden, as Num
// Lock stops it: its clock leaves out the hidden time, and sound sleeps. In
// an online session another backend runs the clock, which keeps the
// session's pace.
static void pause_while_hidden(void)
{
    if (backend != &web_backend || !web_page_hidden())
        return;
    double hidden_at = emscripten_get_now();
    if (audio_wanted)
        web_audio_want(0);
    web_wait_shown();
    if (audio_wanted)
        web_audio_want(1);
    start_ms += emscripten_get_now() - hidden_at;
}

// Sleeps in the browser's event loop until the target: the page draws,
// delivers key events and plays sound meanwhile. A wait already due still
// lets the browser run once the program has kept it for LONGEST_BUSY_MS
// (a machine that joins a room replays the session so far without waits).
static uint64_t web_wait_until(uint64_t target_ns)
{
    if (busy_since_ms > 0)
        web_note_busy(emscripten_get_now() - busy_since_ms);
    if (system_match_underway() != match_told) {
        match_told = system_match_underway();
        web_tell_match(match_told);
    }
    for (;;) {
        pause_while_hidden();
        uint64_t now = web_now_ns();
        if (now >= target_ns || system_quit_pending()) {
            if (emscripten_get_now() - busy_since_ms > LONGEST_BUSY_MS)
                page_sleep(0);
            busy_since_ms = emscripten_get_now();
            return now;
        }
        page_sleep((unsigned)ceil((double)(target_ns - now) / 1e6));
    }
}

static void web_play_audio_to(uint64_t ns)
{
    audio_rest_play_to(ns);
}

// Game controllers are looked at once a retrace (the browser has no events
// for their buttons); a controller gone lets go of what it held.
static void web_retrace_passed(uint64_t, uint64_t)
{
    static_assert(PAD_COUNT * BUTTONS_PER_PAD < 31, "all pads' buttons fit in one int");
    int held = web_pads_buttons(PAD_COUNT, PAD_STANDARD_BUTTONS, BUTTONS_PER_PAD);
    if (held < 0)
        return;
    for (int pad = 0; pad < PAD_COUNT; pad++) {
        int now = (held >> (pad * BUTTONS_PER_PAD)) & ((1 << BUTTONS_PER_PAD) - 1);
        for (int button = 0; button < BUTTONS_PER_PAD; button++) {
            int down = (now >> button) & 1;
            if (down != ((pad_held[pad] >> button) & 1))
                pad_button_change(pad, button, down);
        }
        pad_held[pad] = now;
    }
}

// The shown palette as canvas pixels: R, G, B, A in memory, whatever the
// processor's byte order.
static void canvas_palette(const unsigned char *dac6, uint32_t rgba[256])
{
    uint32_t argb[256];
    video_palette(dac6, argb);
    for (int i = 0; i < 256; i++) {
        const uint8_t bytes[4] = {(uint8_t)(argb[i] >> 16), (uint8_t)(argb[i] >> 8),
                                  (uint8_t)argb[i], 0xFF};
        memcpy(&rgba[i], bytes, sizeof bytes);
    }
}

// Puts one box of the shown frame on the canvas, its palette indices turned
// into pixels through rgba in one pass.
static void put_box(const VideoBox &box, const unsigned char *indices, const uint32_t *rgba,
                    int screen_w, int screen_h)
{
    box_rgba.resize((size_t)box.w * box.h);
    uint32_t *out = box_rgba.data();
    for (int row = box.y; row < box.y + box.h; row++, out += box.w) {
        const unsigned char *src = indices + (size_t)row * screen_w + box.x;
        for (int col = 0; col < box.w; col++)
            out[col] = rgba[src[col]];
    }
    web_canvas_put((const uint8_t *)box_rgba.data(), box.x, box.y, box.w, box.h, screen_w,
                   screen_h);
}

// Hands what changed of the screen since the last present to the canvas:
// the changed tiles in a few boxes, not one box around them all (worms far
// apart would make it the whole field).
static void web_present(void)
{
    // Nobody sees a hidden page's canvas (an online game goes on there):
    // the whole screen is drawn once the page is shown again.
    if (web_page_hidden()) {
        full_redraw = 1;
        return;
    }
    VideoBox boxes[PRESENT_BOXES];
    int count = video_changed_boxes(boxes, PRESENT_BOXES);
    if (!count && !full_redraw)
        return;
    int screen_w, screen_h;
    video_shown_size(&screen_w, &screen_h);
    if (full_redraw) {
        boxes[0] = {0, 0, screen_w, screen_h};
        count = 1;
        full_redraw = 0;
    }
    const unsigned char *indices, *dac6;
    video_shown_indices(&indices, &dac6);
    uint32_t rgba[256];
    canvas_palette(dac6, rgba);
    for (int i = 0; i < count; i++)
        put_box(boxes[i], indices, rgba, screen_w, screen_h);
}

// The page stays open after the program ends (and starts it again), so the
// canvas is left as the PC shows it then (the text mode's black
// screen), not the last picture.
static void web_shut_down(void)
{
    full_redraw = 1;
    web_present();
    audio_rest_stop();
    web_audio_disconnect();
    web_tell_match(0);
    emscripten_set_keydown_callback(SCREEN, nullptr, EM_TRUE, nullptr);
    emscripten_set_keyup_callback(SCREEN, nullptr, EM_TRUE, nullptr);
    emscripten_set_blur_callback(SCREEN, nullptr, EM_TRUE, nullptr);
}

EM_JS(void, web_tell_status, (const char *line), {
    if (Module['kivoStatus']) Module['kivoStatus'](line ? UTF8ToString(line) : null);
});

EM_JS(void, web_tell_notice, (const char *text, int held), {
    if (Module['kivoNotice']) Module['kivoNotice'](text ? UTF8ToString(text) : null, !!held);
});

EM_JS(void, web_tell_note, (const char *text), {
    if (Module['kivoNote']) Module['kivoNote'](text ? UTF8ToString(text) : null);
});

static void web_show_status(const char *status)
{
    web_tell_status(status);
}

// The page shows the notice over the picture; one held is the last word
// of a session and stays there after the program ends, so nothing waits.
static void web_show_notice(const char *text, int hold_seconds)
{
    web_tell_notice(text, hold_seconds > 0);
}

static void web_show_note(const char *text)
{
    web_tell_note(text);
}

EM_JS(void, web_tell_mark, (int shown, int x, int y, int w, int h, int r, int g, int b), {
    if (Module['kivoWormMark'])
        Module['kivoWormMark'](shown ? {x: x, y: y, w: w, h: h, colour: 'rgb(' + r + ',' + g + ',' + b + ')'} : null);
});

// The page marks the player's own worm over the canvas.
static void web_mark_worm(const WormMark *m)
{
    if (m)
        web_tell_mark(1, m->x, m->y, m->w, m->h, m->r, m->g, m->b);
    else
        web_tell_mark(0, 0, 0, 0, 0, 0, 0, 0);
}

// Where the browser tells the layout's characters (Chromium's
// navigator.keyboard.getLayoutMap(), read by the page before the start), a
// key is named by what it types, as in the desktop window.
static const char *web_layout_key_name(int code)
{
    const char *position = keymap_position_name(keymap_scancode_of_code(code));
    if (!position)
        return nullptr;
    long character = web_layout_character(position);
    return character < 0 ? nullptr : keynames_layout_text(code, character);
}

const Backend web_backend = {
    web_start,         timer_machine_ticks_of_day, web_now_ns,  web_wait_until,
    web_play_audio_to, web_retrace_passed,      web_present, web_shut_down,
    web_layout_key_name,
    web_show_status,
    web_show_notice,
    web_show_note,
    web_mark_worm,
};
