// What the PC runs on, as a small table of functions. Start-up picks one
// backend (a window with the real clock, or no window with a virtual
// clock); the rest of the platform reaches it only through this table and
// never asks which backend it is. A further backend is one more folder
// under backends/ with one more table, and one more line in start-up's
// choice.
#ifndef I_BACKEND_H
#define I_BACKEND_H

#include <stdint.h>

// The player's own worm on the title, for a mark drawn over the picture:
// the box of its picture in screen pixels and the worm's colour.
struct WormMark {
    int x, y, w, h;
    unsigned char r, g, b;
};

struct Backend {
    // Opens what the backend shows and plays on, and starts the mixer
    // (sound_init). Returns 0 when it cannot run here (no display).
    int (*start)(void);
    // BIOS time-of-day tick count at the moment the PC starts.
    uint32_t (*start_ticks)(void);
    // The backend's time in nanoseconds since the start. A virtual clock moves only
    // in wait_until.
    uint64_t (*now_ns)(void);
    // Serves the window's events and sleeps until now_ns reaches target_ns, or less
    // when a quit is requested; returns the time reached.
    uint64_t (*wait_until)(uint64_t target_ns);
    // Plays the audio output (sound_mix) up to PC time ns; a backend
    // whose audio device pulls samples by itself does nothing here.
    void (*play_audio_to)(uint64_t ns);
    // Called at every vertical retrace boundary after the keys were
    // delivered, with its PC time (the virtual backend's watchdog).
    void (*retrace_passed)(uint64_t retrace, uint64_t at_ns);
    // Shows the current frame if it changed.
    void (*present)(void);
    // Closes what start opened.
    void (*shut_down)(void);
    // What the machine's keyboard layout types on the key with key table code
    // `code` (see I_KeyLayoutName), or null where the game's own names stand.
    const char *(*layout_key_name)(int code);
    // Shows a line about the session's state where the player sees it (the
    // window's title), or takes it away (null); never null itself.
    void (*show_status)(const char *status);
    // Shows a few lines of text (separated by '\n') over the picture, or
    // takes them away (null); never null itself. With hold_seconds, waits
    // until a key is pressed, the window is closed or the seconds passed,
    // then takes them away (at once where nobody looks).
    void (*show_notice)(const char *text, int hold_seconds);
    // Shows one line along the picture's edge, over it but never part of
    // the screen (screenshots and screen digests do not see it), or takes
    // it away (null); never null itself.
    void (*show_note)(const char *text);
    // Marks the player's own worm over the picture (outside the screen's
    // pixels, so screenshots and digests never hold it), or takes the mark
    // away (null).
    void (*mark_worm)(const WormMark *mark);
};

// The backend start-up chose (i_options.cpp).
extern const Backend *backend;

#endif
