// --record FILE: the session written as a script that replays it. The head
// holds what the start needs (the BIOS tick count, the PC's options, the
// players' set-up);
// then every keyboard byte at the retrace at which it reached the interrupt
// routine, the set-up lines an online session handed to the title, and
// the retrace at which a quit from outside was served. Each
// line is flushed as it is complete, so a session that ends abruptly still
// leaves what it had.
#include <stdio.h>

#include <sstream>
#include <string>

#include "i_config.h"
#include "i_options.h"
#include "i_quit.h"
#include "i_record.h"
#include "i_sound.h"
#include "i_timer.h"

static FILE *record_file;
// The "N bytes ..." line being gathered for retrace line_retrace.
static std::string line;
static uint64_t line_retrace;

static void finish_line(void)
{
    if (line.empty())
        return;
    fprintf(record_file, "%llu bytes%s\n", (unsigned long long)line_retrace, line.c_str());
    fflush(record_file);
    line.clear();
}

// The players' set-up the game starts with, as "setup" lines: replayed,
// the game starts with the same worms, keys and options.
static void record_setup(void)
{
    const char *origin;
    const char *text = I_ConfigText(&origin);
    if (!text)
        return;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        fprintf(record_file, "0 setup %s\n", line.c_str());
}

void record_open(const std::string &path)
{
    record_file = system_open_output(path, "w", "the recording ");
    const PcOptions &o = pc_options;
    fprintf(record_file,
            "# A KIVO session. Replay it with: kivo --headless --script FILE\n"
            "0 bios-ticks %u\n0 cpu %d\n0 video-memory %d\n",
            I_BiosTicks(), o.cpu, o.video_kb);
    if (o.no_svga)
        fprintf(record_file, "0 no-svga\n");
    if (o.no_vga)
        fprintf(record_file, "0 no-vga\n");
    if (!I_AudioAvailable())
        fprintf(record_file, "0 no-audio\n");
    record_setup();
    fflush(record_file);
}

void record_key_byte(uint64_t retrace, unsigned char byte)
{
    if (!record_file)
        return;
    if (retrace != line_retrace)
        finish_line();
    line_retrace = retrace;
    char hex[4];
    snprintf(hex, sizeof hex, " %02X", byte);
    line += hex;
}

void record_title_setup(uint64_t retrace, const char *lines)
{
    if (!record_file)
        return;
    finish_line();
    std::istringstream in(lines);
    for (std::string one; std::getline(in, one);)
        fprintf(record_file, "%llu title-setup %s\n", (unsigned long long)retrace, one.c_str());
    fflush(record_file);
}

void record_quit(uint64_t retrace)
{
    if (!record_file)
        return;
    finish_line();
    fprintf(record_file, "%llu quit\n", (unsigned long long)retrace);
    fflush(record_file);
}

void record_close(void)
{
    if (!record_file)
        return;
    finish_line();
    fclose(record_file);
    record_file = nullptr;
}
