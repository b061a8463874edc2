// Inside the machine: what the platform's files share among themselves.
// The game never includes this header.
#ifndef I_MACHINE_H
#define I_MACHINE_H

#include <stdint.h>
#include <string>

// Launcher options, as I_Init parsed them. Paths are absolute (resolved
// against the directory the program was started in).
struct MachineOptions {
    int headless;
    std::string data_dir;
    std::string script_path;
    std::string trace_path;
    std::string wav_path;
    int cpu;
    int video_kb;
    int no_svga;
    int no_vga;
    int no_config;
    std::string record_path;
    // BIOS time of day at the machine's start; -1 for the default (noon
    // headless, the host's clock in a window).
    long bios_ticks;
    // The machine has no audio output device.
    int no_audio;
    // The players' set-up the script brings ("setup" lines), one line each.
    int script_setup_given;
    std::string script_setup;
};

extern MachineOptions machine_options;

// Upper limits of the numeric machine options.
static const int MACHINE_MAX_CPU = 1000000;
static const int MACHINE_MAX_VIDEO_KB = 1 << 20;
static const long MACHINE_TICKS_PER_DAY = 1573040;

// The directory the program was started in, and a path made absolute
// against it.
std::string machine_absolute_path(const std::string &path);

// --- clock (i_timer.cpp) ---
void timer_init(void);
// Retrace rate of the current video mode.
void timer_set_rate(int hz);
uint64_t timer_now_ns(void);

// --- quit requests (i_system.cpp) ---
// Asks the program to end with the given status; served at the next wait.
// reason is "window", "script", "signal" or "watchdog".
void system_request_quit(int status, const char *reason);
// Called by every wait after it advanced the clock.
void system_serve_quit(void);
int system_quit_pending(void);
int system_exiting(void);
// Appends a pre-formatted trace line body; see I_Trace.
void system_trace_raw(const std::string &fields_json, const char *event);
// JSON string literal for text (quotes included).
std::string system_json_string(const std::string &text);

// --- video (i_video.cpp) ---
void video_init(void);
// Converts palette indices to 0xAARRGGBB pixels through a 6-bit DAC.
void video_convert(const unsigned char *indices, int count, const unsigned char *dac6,
                   uint32_t *out);
// The frame as shown now: size and 0xAARRGGBB pixels (black when blanked
// or in text mode).
void video_shown_size(int *width, int *height);
void video_shown_frame(uint32_t *out);
// Palette indices and 6-bit DAC of the frame as shown now (indices kept when
// blanked; the DAC is then all black).
void video_shown_indices(const unsigned char **indices, const unsigned char **dac6);
// The smallest box (in screen pixels) whose shown colours may have changed
// since the last call; 0 when nothing changed. A new mode, blanking, or
// many changed DAC entries give the whole screen.
int video_changed_box(int *x, int *y, int *w, int *h);
// Converts the box of the frame as shown now into out (a whole frame's
// 0xAARRGGBB pixels, row by row; only the box is written).
void video_convert_box(int x, int y, int w, int h, uint32_t *out);

// Nonzero when the path names a file format screenshots are written in:
// ".pcx" or ".png", in any case.
int video_screenshot_format_known(const char *path);

// --- image files (i_image.cpp) ---
int image_write_pcx(const char *path, int width, int height, const unsigned char *indices,
                    const unsigned char *dac6);
int image_write_png(const char *path, int width, int height, const uint32_t *argb);

// --- keyboard (i_keyboard.cpp) ---
void keyboard_init(void);
// Hands queued bytes to the vector 9 routine (at a retrace boundary).
void keyboard_deliver(uint64_t retrace);
// Writes the controller bytes of key table code `code` going down (down !=
// 0) or up into out (room for 2): codes from 128 on behind the 0xE0 prefix.
// Returns their count.
int keyboard_code_bytes(int code, int down, unsigned char *out);

// --- key names of the layout (i_keynames.cpp) ---
// The name shown for a key whose layout types `character` (a Unicode code
// point), written into out (room for 4): see I_KeyLayoutName. Returns 0
// when the font cannot show that character.
int keynames_of_character(long character, char *out);

// --- script (i_script.cpp) ---
// Reads the script; on a malformed line prints file, line and fault and
// ends the process with status 2.
void script_load(const std::string &path);
// Applies the commands of this retrace number, in file order.
void script_apply(uint64_t retrace);
// Retrace number of the last command (0 without a script).
uint64_t script_last_retrace(void);

// --- recording (i_record.cpp) ---
// Starts the --record file with the settings the start needs (call once the
// clock, the options and the audio output are set); ends the process with
// status 2 when it cannot be written.
void record_open(const std::string &path);
// Nonzero while a session is being recorded.
int record_active(void);
// One keyboard byte that reached the interrupt routine at this retrace.
void record_key_byte(uint64_t retrace, unsigned char byte);
// A quit from outside the game, served at this retrace.
void record_quit(uint64_t retrace);
void record_close(void);

// --- audio (i_sound.cpp) ---
void sound_init(int device_open, int rate);
// Mixes the next count output samples (stream plus speaker).
void sound_mix(int16_t *out, int count);
// Headless: plays the stream up to machine time now_ns (into --wav-out).
void sound_advance_to(uint64_t now_ns);
void sound_shutdown(void);

// --- SDL backend (i_sdl.cpp) ---
// Opens the window and the audio device; 0 when no display can be opened.
int sdl_init(void);
// Pumps events and sleeps until real time reaches target_ns (or a quit is
// requested); returns the real time reached.
uint64_t sdl_wait_until(uint64_t target_ns);
uint64_t sdl_real_ns(void);
// Shows the current frame if it changed.
void sdl_present(void);
void sdl_shutdown(void);
// Schedules the bytes of one change of a key for the next retrace, but no
// sooner than KEY_MIN_RETRACES after that key's last change, so a quick tap
// is still seen. key names the key: an SDL scancode, or a game controller
// button's key code plus GAMEPAD_KEY_BASE.
void sdl_schedule_key(int key, const unsigned char *bytes, int count);

// --- game controllers (i_gamepad.cpp) ---
union SDL_Event;
static const int GAMEPAD_KEY_BASE = 0x10000;
// Opens the game controller service; controllers present arrive as events.
void gamepad_init(void);
// Serves controller events: plugged in, unplugged, buttons.
void gamepad_handle_event(const union SDL_Event &ev);
void gamepad_shutdown(void);

#endif
