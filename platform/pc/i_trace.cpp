// The event trace (--trace FILE): one JSON object a line for each PC
// event, ended by the exit line.
#include "i_trace.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "i_quit.h"
#include "i_system.h"
#include "i_timer.h"

// Writes the event trace. trace_open opens the file, and I_Trace formats an event's extra fields.
// system_trace_raw then writes each event as one JSON line stamped with the retrace count and
// flushes it at once. A failing write closes the trace and, outside trace_close, asks the program
// to end with status 2.
static FILE *trace_file;
static std::string trace_path;
static int closing;

void trace_open(const std::string &path)
{
    trace_file = system_open_output(path, "w", "trace file ");
    trace_path = path;
}

void trace_close(void)
{
    closing = 1; // a failing write now only closes the trace
    // The status is -1 until I_Exit runs, and then the exit line carries no status.
    int status = system_exit_status();
    if (status >= 0)
        I_Trace("exit", ",\"status\":%d", status);
    else
        I_Trace("exit", "%s", "");
    if (trace_file)
        fclose(trace_file);
    trace_file = nullptr;
}

std::string system_json_string(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

void system_trace_raw(const std::string &fields_json, const char *event)
{
    if (!trace_file)
        return;
    // fields_json follows the event name verbatim, so it must be empty or begin with a comma.
    if (fprintf(trace_file, "{\"retrace\":%llu,\"event\":\"%s\"%s}\n",
                (unsigned long long)I_RetraceCount(), event, fields_json.c_str()) < 0 ||
        fflush(trace_file) != 0) {
        int error = errno;
        fclose(trace_file);
        trace_file = nullptr;
        fprintf(stderr, "kivo: cannot write trace file %s: %s\n", trace_path.c_str(),
                strerror(error));
        if (!closing)
            system_output_failed();
    }
}

void I_Trace(const char *event, const char *fields_fmt, ...)
{
    if (!trace_file)
        return;
    va_list ap, again;
    va_start(ap, fields_fmt);
    va_copy(again, ap);
    // This first pass only measures the length. The second pass needs its own copy of the argument
    // list, because ap cannot be reused.
    int length = vsnprintf(nullptr, 0, fields_fmt, ap);
    va_end(ap);
    std::string fields(length > 0 ? (size_t)length : 0, '\0');
    if (length > 0)
        vsnprintf(&fields[0], fields.size() + 1, fields_fmt, again);
    va_end(again);
    system_trace_raw(fields, event);
}
