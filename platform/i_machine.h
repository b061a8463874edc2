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
};

extern MachineOptions machine_options;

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

// --- script (i_script.cpp) ---
// Reads the script; when it cannot be read, or on a malformed line, prints
// file, line and fault and ends the process with status 2.
void script_load(const std::string &path);
// Takes the script's text as the commands to run. Returns 0, or the number of
// the first malformed line (counted from 1) with what is wrong in *fault;
// the command list is then empty.
int script_parse(const std::string &text, std::string *fault);
// Applies the commands of this retrace number, in file order.
void script_apply(uint64_t retrace);
// Retrace number of the last command (0 without a script).
uint64_t script_last_retrace(void);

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

#endif
