// Inside the machine: the event trace's raw form (i_system.cpp). The game
// never includes this header.
#ifndef I_TRACE_H
#define I_TRACE_H

#include <string>

// Appends a pre-formatted trace line body; see I_Trace.
void system_trace_raw(const std::string &fields_json, const char *event);
// JSON string literal for text (quotes included).
std::string system_json_string(const std::string &text);

#endif
