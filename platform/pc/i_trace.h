// Inside the PC: the event trace (i_trace.cpp; I_Trace in i_system.h
// writes to it). The game never includes this header.
#ifndef I_TRACE_H
#define I_TRACE_H

#include <string>

// Opens the --trace file; ends the process with status 2 when it cannot
// be written.
void trace_open(const std::string &path);
// Writes the exit line (with I_Exit's status) and closes the file: the
// trace's last line on every way out. Start-up registers it with atexit
// before the PC's teardown, so that it runs after it.
void trace_close(void);
// Appends a pre-formatted trace line body; see I_Trace.
void system_trace_raw(const std::string &fields_json, const char *event);
// JSON string literal for text (quotes included).
std::string system_json_string(const std::string &text);

#endif
