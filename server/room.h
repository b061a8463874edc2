// One room on the server: an online session whose relay runs here, with no
// machine of its own. The room lives while any connection is in it or any
// machine keeps its place; its creator leaving does not end it.
#ifndef ROOM_H
#define ROOM_H

#include <stdint.h>

#include <string>

#include "net_protocol.h"
#include "server_options.h"
#include "server_output.h"

struct Room;

// Opens a room with the creator's start settings and delay, and the data
// files its hello names, and takes the creator in as its first machine.
Room *room_open(const std::string &code, const NetMessage &hello, const NetMessage &create,
                const ServerLimits &limits, const ServerOutput &output, uint64_t now_ns);

// A connection from address (ip:port) that named this room, with its
// hello: welcomed, or refused with the reason (a full room, other data
// files than the creator's).
void room_enter(Room *room, int conn, const std::string &address, const NetMessage &hello,
                uint64_t now_ns);

// A message from a connection in the room, as the lobby decoded it.
void room_received(Room *room, int conn, const NetMessage &msg, uint64_t now_ns);

// A connection in the room is gone: it said goodbye, or it was lost (its
// machine keeps its place for a while).
void room_left(Room *room, int conn, int lost, uint64_t now_ns);

// Some of what waited to go to the connection was taken: the room may
// make more for it.
void room_writable(Room *room, int conn, uint64_t now_ns);

// Serves the room's timers: bundles held for a late machine, machines away
// too long.
void room_tick(Room *room, uint64_t now_ns);

// Nonzero while a connection is in the room or a machine keeps its place.
int room_alive(const Room *room);
// How long the room has been open with no machine but its opener's ever
// in it (0 once another joined).
uint64_t room_alone_for(const Room *room, uint64_t now_ns);
// Machines in the session now.
int room_machines(const Room *room);

// Ends the room, saying why in the log; its connections are the caller's.
void room_close(Room *room, const std::string &why, uint64_t now_ns);

#endif
