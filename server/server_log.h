// The room server's log: one line per event on standard output, with the
// time (UTC) in front.
#ifndef SERVER_LOG_H
#define SERVER_LOG_H

#include <string>

void server_log(const std::string &line);

#endif
