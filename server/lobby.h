// The room server's rooms and the connections on their way into one: a
// connection says hello (protocol version and data files), then opens a room
// or names one by its code, and from then on speaks to its room only. The
// lobby touches no network and keeps no clock: the server hands it what
// arrived with the time, and it answers through the output it was given.
// Whatever arrives is outside input: a connection that sends what does not
// fit is closed with the reason, and nothing of it reaches another room.
#ifndef LOBBY_H
#define LOBBY_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "server_options.h"
#include "server_output.h"

struct LobbyStatus {
    int rooms;
    int machines;    // in rooms
    int connections; // in rooms or on their way
};

// Starts with no rooms.
void lobby_start(const ServerLimits &limits, const ServerOutput &output);

// A connection from address (ip:port).
void lobby_connected(int conn, const std::string &address, uint64_t now_ns);
void lobby_received(int conn, const unsigned char *data, size_t size, uint64_t now_ns);
// The connection is gone: closed by either side in order, or lost (its
// machine, if any, keeps its place in the room for a while). Nothing more
// goes to it.
void lobby_disconnected(int conn, int lost, uint64_t now_ns);
// Some of what waited to go to the connection was taken: its room may make
// more for it.
void lobby_writable(int conn, uint64_t now_ns);
// Serves what is due by now: connections that never said what they came
// for, the rooms' bundles held for a late machine, and rooms nobody joined
// in time.
void lobby_tick(uint64_t now_ns);

LobbyStatus lobby_status(void);

// Ends every room (the server is going); the connections are closed by the
// caller.
void lobby_stop(uint64_t now_ns);

#endif
