// Reading the PC's event trace (one JSON object a line) in tests.
#ifndef TRACE_LINES_H
#define TRACE_LINES_H

#include <stdlib.h>

#include <string>
#include <vector>

// Retrace number of the trace line's event, or -1.
inline long retrace_of(const std::string &line)
{
    size_t at = line.find("{\"retrace\":");
    return at == std::string::npos ? -1 : atol(line.c_str() + at + 11);
}

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Trace lines that contain all the given pieces.
inline std::vector<std::string> events(const std::string &trace, const std::string &piece)
{
    std::vector<std::string> found;
    for (const std::string &line : lines_of(trace))
        if (line.find(piece) != std::string::npos)
            found.push_back(line);
    return found;
}

#endif
