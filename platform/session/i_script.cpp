// The --script file: what happens at which vertical retrace. One command a
// line, "#" starts a comment:
//   N press CODE      make code of key table code CODE (0..255; >= 128 behind 0xE0)
//   N release CODE    its break code
//   N bytes B1 B2 ... raw controller bytes, hex
//   N shot FILE       screenshot (.pcx or .png) of the screen as shown
//   N quit            as if the window were closed
//   N title-setup LINE one set-up line the title takes at its next pass of
//                     the worm selection (as an online session hands them)
// and the PC's settings, at retrace 0 only, which take the place of
// the launcher options of the same name:
//   0 bios-ticks N    BIOS time of day at the start (0..1573039)
//   0 cpu N           0 video-memory KB
//   0 no-svga         0 no-vga         0 no-audio (no audio output device)
//   0 setup LINE      one line of the players' set-up the game starts with,
//                     in place of the remembered one
// Commands run in order of N, and in file order for equal N. Parsing gives
// the commands and the settings as a value; start-up applies the settings
// and hands the commands to script_run.
#include "i_script.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "i_clock.h"
#include "i_key_input.h"
#include "i_options.h"
#include "i_own_worm.h"
#include "i_quit.h"
#include "i_screenshot.h"
#include "i_video.h"

// The last retrace a session reaches: a year at the fastest rate, 70 a
// second. A larger number is a mistake, and replaying up to it would take
// days.
static const unsigned long long LAST_RETRACE = 70ULL * 60 * 60 * 24 * 366;
// No recording comes near this size; a larger script is some other file.
static const size_t LONGEST_SCRIPT = 64u << 20;

// The commands of the script running now, and the next one due.
static std::vector<ScriptCommand> running;
static size_t next_command;

static int parse_number(const std::string &word, int base, unsigned long long max,
                        unsigned long long *out)
{
    if (word.empty() || word[0] == '-' || word[0] == '+')
        return 0;
    char *end;
    errno = 0;
    unsigned long long v = strtoull(word.c_str(), &end, base);
    if (errno || *end || v > max)
        return 0;
    *out = v;
    return 1;
}

static std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

static int key_bytes(const std::string &word, int release, std::vector<unsigned char> *out)
{
    unsigned long long code;
    if (!parse_number(word, 10, 255, &code))
        return 0;
    unsigned char bytes[2];
    int n = keyboard_code_bytes((int)code, !release, bytes);
    out->insert(out->end(), bytes, bytes + n);
    return 1;
}

// A PC setting: sets it in *settings and returns "", or returns what
// is wrong; sets *known to 0 when verb names no setting.
static std::string parse_setting(const std::string &verb, std::istringstream &in,
                                 ScriptSettings *settings, int *known)
{
    struct Flag {
        const char *name;
        int *value;
    } flags[] = {{"no-svga", &settings->no_svga},
                 {"no-vga", &settings->no_vga},
                 {"no-audio", &settings->no_audio}};
    struct Number {
        const char *name;
        unsigned long long max;
    } numbers[] = {{"bios-ticks", BIOS_TICKS_PER_DAY - 1},
                   {"cpu", PC_MAX_CPU},
                   {"video-memory", PC_MAX_VIDEO_KB}};
    *known = 1;
    for (const Flag &f : flags)
        if (verb == f.name) {
            *f.value = 1;
            return "";
        }
    for (const Number &n : numbers) {
        if (verb != n.name)
            continue;
        std::string word;
        unsigned long long v;
        if (!(in >> word) || !parse_number(word, 10, n.max, &v))
            return verb + " needs a whole number 0.." + std::to_string(n.max);
        if (verb == "bios-ticks")
            settings->bios_ticks = (long)v;
        else if (verb == "cpu")
            settings->cpu = (int)v;
        else
            settings->video_kb = (int)v;
        return "";
    }
    *known = 0;
    return "";
}

// Parses one line without its comment into *script; returns "" or what is
// wrong.
static std::string parse_line(const std::string &text, Script *script)
{
    std::istringstream in(text);
    std::string number, verb;
    if (!(in >> number))
        return "";
    unsigned long long n;
    if (!parse_number(number, 10, ~0ULL, &n))
        return "'" + number + "' is not a retrace number";
    if (n > LAST_RETRACE)
        return "'" + number + "' is beyond the last retrace a session reaches (" +
               std::to_string(LAST_RETRACE) + ", a year)";
    ScriptCommand cmd;
    cmd.retrace = n;
    if (!(in >> verb))
        return "command missing after the retrace number";
    std::string word;
    int setting = 0;
    if (verb == "press" || verb == "release") {
        cmd.kind = SCRIPT_BYTES;
        if (!(in >> word))
            return verb + " needs a key code";
        if (!key_bytes(word, verb == "release", &cmd.bytes))
            return "'" + word + "' is not a key code 0..255";
    } else if (verb == "bytes") {
        cmd.kind = SCRIPT_BYTES;
        while (in >> word) {
            unsigned long long b;
            if (!parse_number(word, 16, 255, &b))
                return "'" + word + "' is not a hex byte 00..FF";
            cmd.bytes.push_back((unsigned char)b);
        }
        if (cmd.bytes.empty())
            return "bytes needs at least one hex byte";
        script->commands.push_back(cmd);
        return "";
    } else if (verb == "shot") {
        cmd.kind = SCRIPT_SHOT;
        std::string rest;
        std::getline(in, rest);
        cmd.file = trim(rest);
        if (cmd.file.empty())
            return "shot needs a file name";
        if (!screenshot_format_known(cmd.file.c_str()))
            return "shot file '" + cmd.file + "' must end in .pcx or .png";
        cmd.file = path_from_start_folder(cmd.file);
        script->commands.push_back(cmd);
        return "";
    } else if (verb == "quit") {
        cmd.kind = SCRIPT_QUIT;
    } else if (verb == "title-setup") {
        cmd.kind = SCRIPT_TITLE_SETUP;
        std::string rest;
        std::getline(in, rest);
        cmd.line = trim(rest);
        script->commands.push_back(cmd);
        return "";
    } else if (verb == "setup") {
        std::string rest;
        std::getline(in, rest);
        if (n != 0)
            return "setup belongs at retrace 0";
        script->settings.setup_given = 1;
        script->settings.setup += trim(rest) + "\n";
        return "";
    } else {
        int known;
        std::string fault = parse_setting(verb, in, &script->settings, &known);
        if (!known)
            return "unknown command '" + verb + "'";
        if (!fault.empty())
            return fault;
        if (n != 0)
            return verb + " is a PC setting and belongs at retrace 0";
        setting = 1;
    }
    if (in >> word)
        return "unexpected '" + word + "' at the end of the line";
    if (!setting)
        script->commands.push_back(cmd);
    return "";
}

int script_parse(const std::string &text, Script *script, std::string *fault)
{
    *script = Script();
    int line_no = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        line_no++;
        *fault = parse_line(line.substr(0, line.find('#')), script);
        if (!fault->empty()) {
            *script = Script();
            return line_no;
        }
    }
    std::stable_sort(script->commands.begin(), script->commands.end(),
                     [](const ScriptCommand &a, const ScriptCommand &b) {
                         return a.retrace < b.retrace;
                     });
    return 0;
}

// Reads the whole file, or as much of it as shows that it is longer than
// LONGEST_SCRIPT; a directory, a read error or a file that cannot be opened
// gives false with errno set.
static bool read_text(const std::string &path, std::string *text)
{
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return false;
    char buffer[4096];
    size_t n;
    while (text->size() <= LONGEST_SCRIPT && (n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, n);
    bool ok = !ferror(f);
    int error = errno;
    fclose(f);
    errno = error;
    return ok;
}

Script script_load(const std::string &path)
{
    std::string text, fault;
    if (!read_text(path, &text)) {
        fprintf(stderr, "kivo: cannot read script %s: %s\n", path.c_str(), strerror(errno));
        exit(2);
    }
    if (text.size() > LONGEST_SCRIPT) {
        fprintf(stderr, "kivo: script %s is longer than 64 MB, more than any recording\n",
                path.c_str());
        exit(2);
    }
    Script script;
    int line = script_parse(text, &script, &fault);
    if (line) {
        fprintf(stderr, "kivo: %s:%d: %s\n", path.c_str(), line, fault.c_str());
        exit(2);
    }
    return script;
}

uint64_t script_last_retrace(const Script &script)
{
    return script.commands.empty() ? 0 : script.commands.back().retrace;
}

void script_run(const Script &script)
{
    running = script.commands;
    next_command = 0;
}

void script_apply(uint64_t retrace)
{
    while (next_command < running.size() && running[next_command].retrace <= retrace) {
        const ScriptCommand &cmd = running[next_command++];
        switch (cmd.kind) {
        case SCRIPT_BYTES:
            keyboard_schedule_bytes(retrace, cmd.bytes.data(), (int)cmd.bytes.size());
            break;
        case SCRIPT_SHOT:
            if (I_SaveScreenshot(cmd.file.c_str()) != 0)
                fprintf(stderr, "kivo: cannot write screenshot %s\n", cmd.file.c_str());
            break;
        case SCRIPT_QUIT:
            system_request_quit(0, "script");
            break;
        case SCRIPT_TITLE_SETUP:
            own_worm_queue_setup(cmd.line.c_str());
            break;
        }
    }
}
