// Log lines with their time, and a budget for the lines strangers cause.
#include "server_log.h"

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "log_budget.h"

// The stamp is UTC in ISO 8601 form, to the second; main sets standard output to line buffering,
// so each line goes out at once.
void server_log(const std::string &line)
{
    time_t now = time(nullptr);
    struct tm utc;
    char stamp[32];
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    printf("%s %s\n", stamp, line.c_str());
}

static void say_in_log(void *, const std::string &line)
{
    server_log(line);
}

static void say_on_stderr(void *, const std::string &line)
{
    fprintf(stderr, "kivo-server: %s\n", line.c_str());
}

// The three budgets count on their own, so a flood of library complaints cannot silence refusals.
// Refusals and events go to the log, and library complaints go to standard error with the
// program's name in front.
static LogBudget refusals = {nullptr, say_in_log, "refused or cut-off connections",
                             SERVER_LOG_A_MINUTE, 0, 0, 0};
static LogBudget events = {nullptr, say_in_log, "room events", SERVER_LOG_A_MINUTE, 0, 0, 0};
static LogBudget library = {nullptr, say_on_stderr, "complaints of the websocket library",
                            SERVER_LOG_A_MINUTE, 0, 0, 0};

// The log's minutes are those of the time it shows.
static uint64_t now_ns(void)
{
    // The wall clock in whole seconds, scaled to nanoseconds, is enough for minute windows.
    return (uint64_t)time(nullptr) * 1000000000ULL;
}

void server_log_refusal(const std::string &line)
{
    log_budget_say(&refusals, line, now_ns());
}

void server_log_event(const std::string &line)
{
    log_budget_say(&events, line, now_ns());
}

void server_log_library(const std::string &line)
{
    log_budget_say(&library, "websocket library: " + line, now_ns());
}

// One clock reading serves all three budgets, so they close the same minute together.
void server_log_tick(void)
{
    uint64_t now = now_ns();
    log_budget_tick(&refusals, now);
    log_budget_tick(&events, now);
    log_budget_tick(&library, now);
}
