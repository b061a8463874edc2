// Log lines with their time.
#include "server_log.h"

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
