// A budget for log lines that strangers can cause as fast as they connect
// (connections refused or cut off, rooms opened and left): of one kind, the
// first per_minute lines of a minute are said; the rest are counted and
// summed up in one line once the minute is over. The owner of a log keeps
// one per kind of line and hands it the time.
#ifndef LOG_BUDGET_H
#define LOG_BUDGET_H

#include <stdint.h>

#include <string>

static const uint64_t LOG_BUDGET_MINUTE_NS = 60000000000ULL;

// Made as {context, say, what, per_minute, 0, 0, 0}: lines are said
// through say, with context handed back.
struct LogBudget {
    void *context;
    void (*say)(void *context, const std::string &line);
    const char *what; // for the sum: "N more WHAT in the last minute, ..."
    int per_minute;
    uint64_t since; // when the minute began
    int said;
    uint64_t unsaid;
};

// Says the line, or counts it once the minute's lines are said.
void log_budget_say(LogBudget *b, const std::string &line, uint64_t now_ns);

// Time passed: a minute that is over is summed up (when lines went unsaid)
// and a new one begins.
void log_budget_tick(LogBudget *b, uint64_t now_ns);

#endif
