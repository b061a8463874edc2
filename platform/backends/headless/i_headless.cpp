// The headless backend: no window and no audio device. Its clock is virtual:
// a wait returns at once with the time it waited for. The audio output is
// mixed by that clock and can be written to a WAVE file (--wav-out). A
// watchdog ends a run that goes on long after the last retrace start-up
// names (the script's last command). Nobody looks at it: a note it is
// given is written to the event trace, so that a run can be read for what
// its player would have been told.
#include "i_headless.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "i_mixer.h"
#include "i_options.h"
#include "i_quit.h"
#include "i_system.h"
#include "i_trace.h"

static const int AUDIO_RATE = 44100;
static const uint64_t NS_PER_S = 1000000000ULL;
// BIOS time of day when the headless PC starts: noon.
static const uint32_t START_TICKS = 786520;

static uint64_t virtual_ns;

// A run ends this long after retrace watchdog_from.
static uint64_t watchdog_limit_ns = 60 * NS_PER_S;
static uint64_t watchdog_from;
static uint64_t watchdog_deadline_ns;
static int watchdog_armed;
static int watchdog_fired; // it asks once, even when the quit handler returns

static FILE *wav_file;
static uint64_t samples_played;
static uint64_t wav_samples;

static void put_le(unsigned char *p, uint32_t v, int n)
{
    for (int i = 0; i < n; i++)
        p[i] = (v >> (8 * i)) & 0xFF;
}

// Says why the WAVE file cannot be written, once, and gives it up.
static void wav_write_failed(void)
{
    fprintf(stderr, "kivo: cannot write %s: %s\n", pc_options.wav_path.c_str(),
            strerror(errno));
    fclose(wav_file);
    wav_file = nullptr;
    system_output_failed();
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
    put_le(h + 24, AUDIO_RATE, 4);
    put_le(h + 28, AUDIO_RATE * 2, 4);
    put_le(h + 32, 2, 2);
    put_le(h + 34, 16, 2);
    memcpy(h + 36, "data", 4);
    put_le(h + 40, data_bytes, 4);
    if (fseek(wav_file, 0, SEEK_SET) != 0 || fwrite(h, 1, sizeof h, wav_file) != sizeof h ||
        fflush(wav_file) != 0 || fseek(wav_file, 0, SEEK_END) != 0)
        wav_write_failed();
}

static void open_wav(void)
{
    const std::string &path = pc_options.wav_path;
    if (path.empty())
        return;
    wav_file = system_open_output(path, "wb", "");
    write_wav_header();
}

static int headless_start(void)
{
    virtual_ns = 0;
    samples_played = wav_samples = 0;
    watchdog_armed = watchdog_fired = 0;
    sound_init(1, AUDIO_RATE);
    open_wav();
    return 1;
}

static uint32_t headless_start_ticks(void)
{
    return START_TICKS;
}

static uint64_t headless_now_ns(void)
{
    return virtual_ns;
}

static uint64_t headless_wait_until(uint64_t target_ns)
{
    if (target_ns > virtual_ns)
        virtual_ns = target_ns;
    return virtual_ns;
}

// Mixes the output up to PC time ns, a block at a time.
static void headless_play_audio_to(uint64_t ns)
{
    uint64_t due = ns / 1000 * (uint64_t)AUDIO_RATE / 1000000;
    int16_t block[1024];
    while (samples_played < due) {
        int n = due - samples_played < 1024 ? (int)(due - samples_played) : 1024;
        sound_mix(block, n);
        if (wav_file) {
            if (fwrite(block, sizeof block[0], n, wav_file) == (size_t)n)
                wav_samples += n;
            else
                wav_write_failed();
        }
        samples_played += n;
    }
}

static void headless_retrace_passed(uint64_t retrace, uint64_t at_ns)
{
    if (!watchdog_armed && retrace >= watchdog_from)
        headless_watchdog_restart(at_ns);
    if (watchdog_armed && !watchdog_fired && at_ns > watchdog_deadline_ns &&
        !system_quit_pending()) {
        watchdog_fired = 1;
        fprintf(stderr, "kivo: headless run ended: %llu seconds of virtual time passed "
                        "with no further script command\n",
                (unsigned long long)(watchdog_limit_ns / NS_PER_S));
        system_request_quit(0, "watchdog");
    }
}

static void headless_present(void)
{
}

static void headless_shut_down(void)
{
    if (wav_file)
        write_wav_header();
    if (wav_file && fclose(wav_file) != 0)
        fprintf(stderr, "kivo: cannot write %s: %s\n", pc_options.wav_path.c_str(),
                strerror(errno));
    wav_file = nullptr;
}

void headless_watchdog_restart(uint64_t from_ns)
{
    watchdog_armed = 1;
    watchdog_fired = 0;
    watchdog_deadline_ns = from_ns + watchdog_limit_ns;
}

void headless_watchdog_after(uint64_t retrace)
{
    watchdog_from = retrace;
}

void headless_watchdog_limit(unsigned seconds)
{
    watchdog_limit_ns = seconds * NS_PER_S;
}

// Nobody looks at a headless PC.
static void headless_show_status(const char *)
{
}

static void headless_show_notice(const char *, int)
{
}

// The note as the trace's "note" event: its text, or null once it goes.
static void headless_show_note(const char *text)
{
    I_Trace("note", ",\"text\":%s", text ? system_json_string(text).c_str() : "null");
}

static void headless_mark_worm(const WormMark *)
{
}

const Backend headless_backend = {
    headless_start,       headless_start_ticks,    headless_now_ns, headless_wait_until,
    headless_play_audio_to, headless_retrace_passed, headless_present, headless_shut_down,
    nullptr, // the key table's own names
    headless_show_status, headless_show_notice, headless_show_note, headless_mark_worm,
};
