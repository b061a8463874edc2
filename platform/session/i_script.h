// Inside the platform: the --script file (i_script.cpp). Parsing gives a
// value and touches nothing else; start-up decides what of it to use.
#ifndef I_SCRIPT_H
#define I_SCRIPT_H

#include <stdint.h>

#include <string>
#include <vector>

enum ScriptCommandKind { SCRIPT_BYTES, SCRIPT_SHOT, SCRIPT_QUIT, SCRIPT_TITLE_SETUP };

struct ScriptCommand {
    uint64_t retrace;
    ScriptCommandKind kind;
    std::vector<unsigned char> bytes; // SCRIPT_BYTES
    std::string file;                 // SCRIPT_SHOT: an absolute path
    std::string line;                 // SCRIPT_TITLE_SETUP: one set-up line
};

// The PC settings of retrace 0, which take the place of the launcher
// options of the same name; -1 or 0 where the script names none.
struct ScriptSettings {
    long bios_ticks = -1;
    int cpu = -1;
    int video_kb = -1;
    int no_svga = 0;
    int no_vga = 0;
    int no_audio = 0;
    // The players' set-up ("setup" lines), one line each.
    int setup_given = 0;
    std::string setup;
};

struct Script {
    // In the order they run: by retrace, in file order for equal retraces.
    std::vector<ScriptCommand> commands;
    ScriptSettings settings;
};

// Parses the script's text. Returns 0, or the number of the first
// malformed line (counted from 1) with what is wrong in *fault; *script is
// then empty.
int script_parse(const std::string &text, Script *script, std::string *fault);
// Reads and parses the script; when it cannot be read, or on a malformed
// line, prints file, line and fault and ends the process with status 2.
Script script_load(const std::string &path);
// Retrace number of the script's last command (0 for none).
uint64_t script_last_retrace(const Script &script);

// The script's commands are the ones script_apply runs from now on, from
// the first one due.
void script_run(const Script &script);
// Applies the commands due by this retrace number, in order.
void script_apply(uint64_t retrace);

#endif
