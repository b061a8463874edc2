// Where a room is: the server's address as a person gives it on the command
// line or in a link, and the room's code when it names one.
//   SERVER[:PORT]                      a new room on that server
//   SERVER[:PORT]/CODE                 the room of that code
//   kivo://SERVER[:PORT]/CODE          a link to a room
//   http(s)://SERVER[:PORT]/#CODE      the page's link to a room
//   ws(s)://SERVER[:PORT][/CODE]       the server's WebSocket address
// https and wss reach the server over TLS. The code may be typed in small
// letters.
#ifndef ROOM_ADDRESS_H
#define ROOM_ADDRESS_H

#include <string>

static const int ROOM_DEFAULT_PORT = 7471;

struct RoomAddress {
    int tls;
    std::string server;
    int port;
    std::string code; // empty: a new room
};

// Returns 1 with out filled, or 0 with what is wrong in fault.
int room_address_parse(const std::string &text, RoomAddress *out, std::string *fault);

// The WebSocket address of the server's rooms.
std::string room_address_url(const RoomAddress &a);

// The link a person opens to join the room of code.
std::string room_address_link(const RoomAddress &a, const std::string &code);

// The program's own link to the room of code (kivo://SERVER:PORT/CODE), which
// an installed program opens without the server's page; empty for a server
// reached over TLS, which no kivo:// link names.
std::string room_address_program_link(const RoomAddress &a, const std::string &code);

#endif
