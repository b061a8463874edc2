// The room server's one port: HTTP for the page's files and the status, and
// WebSocket connections to the rooms, on libwebsockets. Each connection's
// limits (message size and rate, connections per address, idle time) are
// kept here; what a connection says goes to the lobby.
#ifndef WEB_SERVER_H
#define WEB_SERVER_H

#include "server_options.h"

// Starts listening; the port taken, or -1 with the reason on stderr.
int web_server_start(const ServerOptions &options);

// Serves connections and the lobby's timers for a moment (a few tens of
// milliseconds at most, less when something happens).
void web_server_serve(void);

// Tells every connection the server is going, gives them a moment to hear
// it, and stops listening.
void web_server_stop(void);

#endif
