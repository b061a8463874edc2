// The room server's log: one line per event on standard output, with the
// time (UTC) in front.
#ifndef SERVER_LOG_H
#define SERVER_LOG_H

#include <string>

void server_log(const std::string &line);

// Lines that strangers can cause as fast as they connect: refused and
// cut-off connections and room events on standard output, and the WebSocket library's
// complaints about what they sent on standard error. Of each, the first
// SERVER_LOG_A_MINUTE in a minute are said; the rest are counted and summed
// up in one line once the minute is over.
static const int SERVER_LOG_A_MINUTE = 100;
void server_log_refusal(const std::string &line);
// Rooms created, joined, left and ended: the same budget, a count of its own.
void server_log_event(const std::string &line);
void server_log_library(const std::string &line);
// Says the sums of minutes that are over (called now and then).
void server_log_tick(void);

#endif
