// Where a room is: the server's address as a person gives it on the command
// line or in a link, and the room's code when it names one.
//   SERVER[:PORT]                      a new room on that server
//   SERVER[:PORT]/CODE                 the room of that code
//   kivo://SERVER[:PORT]/CODE          a link to a room
//   ws(s)://SERVER[:PORT][/rooms][/CODE]  the server's WebSocket address
//   http(s)://SERVER[:PORT]/[PAGE]#CODE   the link to a room on the page that
//                                      the room server serves (port 80 or 443
//                                      unless given, as the browser goes)
//   http(s)://SITE/PAGE?server=SERVER[:PORT]#CODE
//                                      the link to a room on a page of another
//                                      site, which names the room server
// https and wss reach the server over TLS, and so does a server named in an
// https page's link without a scheme of its own. The code may be typed in
// small letters. The program and the page (through its build of this file,
// web/room_address_page.cpp) read and write addresses by these rules alone.
#ifndef ROOM_ADDRESS_H
#define ROOM_ADDRESS_H

#include <string>

static const int ROOM_DEFAULT_PORT = 7471;

struct RoomAddress {
    int tls;
    std::string server;
    int port;
    std::string code; // empty: a new room
    std::string page; // the page on another site that links name; empty: the server's own
};

// Returns 1 with out filled, or 0 with what is wrong in fault.
int room_address_parse(const std::string &text, RoomAddress *out, std::string *fault);

// The WebSocket address of the server's rooms.
std::string room_address_url(const RoomAddress &a);

// The server as NAME:PORT ([NAME]:PORT for an IPv6 address).
std::string room_address_server(const RoomAddress &a);

// The link a person opens to join the room of code (the page's address
// without a code when code is empty): on the page the address names, else
// on the server's own.
std::string room_address_link(const RoomAddress &a, const std::string &code);

// The program's own link to the room of code (kivo://SERVER:PORT/CODE), which
// an installed program opens without the server's page; empty for a server
// reached over TLS, which no kivo:// link names.
std::string room_address_program_link(const RoomAddress &a, const std::string &code);

#endif
