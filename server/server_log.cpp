// Log lines with their time, and a budget for the lines strangers cause.
#include "server_log.h"

#include <stdint.h>
#include <stdio.h>
#include <time.h>

void server_log(const std::string &line)
{
    time_t now = time(nullptr);
    struct tm utc;
    char stamp[32];
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    printf("%s %s\n", stamp, line.c_str());
}

static void say_on_stderr(const std::string &line)
{
    fprintf(stderr, "kivo-server: %s\n", line.c_str());
}

// Lines of one kind said in the minute that began at `since`, and those
// left unsaid.
struct LogBudget {
    void (*say)(const std::string &line);
    const char *what; // for the sum: "N more WHAT ..."
    time_t since;
    int said;
    uint64_t unsaid;
};

static LogBudget refusals = {server_log, "refused or cut-off connections", 0, 0, 0};
static LogBudget events = {server_log, "room events", 0, 0, 0};
static LogBudget library = {say_on_stderr, "complaints of the websocket library", 0, 0, 0};

// A minute over: its unsaid lines are summed up and a new one begins.
static void close_minute(LogBudget *b, time_t now)
{
    if (now - b->since < 60)
        return;
    if (b->unsaid > 0)
        b->say(std::to_string(b->unsaid) + " more " + b->what +
               " in the last minute, not shown one by one");
    b->since = now;
    b->said = 0;
    b->unsaid = 0;
}

static void budgeted(LogBudget *b, const std::string &line)
{
    close_minute(b, time(nullptr));
    if (b->said < SERVER_LOG_A_MINUTE) {
        b->said++;
        b->say(line);
    } else {
        b->unsaid++;
    }
}

void server_log_refusal(const std::string &line)
{
    budgeted(&refusals, line);
}

void server_log_event(const std::string &line)
{
    budgeted(&events, line);
}

void server_log_library(const std::string &line)
{
    budgeted(&library, "websocket library: " + line);
}

void server_log_tick(void)
{
    time_t now = time(nullptr);
    close_minute(&refusals, now);
    close_minute(&events, now);
    close_minute(&library, now);
}
