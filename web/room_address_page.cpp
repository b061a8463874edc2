// The page's room addresses: the program's own reading and writing of them
// (room_address.cpp), in a small module of their own (room_address.js, the
// wasm inside it). The page reads its address and writes a room's link
// before the program runs and between its runs (each run is an instance
// that ends), and its tests load the module under node. The text returned
// stays valid until the next call.
#include <emscripten.h>

#include "room_address.h"

static std::string answer;

static const char *give(const std::string &text)
{
    answer = text;
    return answer.c_str();
}

// The address text names; empty fields where it names none.
static RoomAddress read(const char *text)
{
    RoomAddress a;
    std::string fault;
    return room_address_parse(text, &a, &fault) ? a : RoomAddress();
}

// What is wrong with the address, or "" when it names a room server.
extern "C" EMSCRIPTEN_KEEPALIVE const char *room_fault(const char *text)
{
    RoomAddress a;
    std::string fault;
    return give(room_address_parse(text, &a, &fault) ? "" : fault);
}

// The room's code the address names, or "".
extern "C" EMSCRIPTEN_KEEPALIVE const char *room_code(const char *text)
{
    return give(read(text).code);
}

// The room server, NAME:PORT.
extern "C" EMSCRIPTEN_KEEPALIVE const char *room_server(const char *text)
{
    return give(room_address_server(read(text)));
}

// The page on another site that the address names (then it names its
// server too), or "" for the server's own page.
extern "C" EMSCRIPTEN_KEEPALIVE const char *room_page(const char *text)
{
    return give(read(text).page);
}

// The link to the room of code on the address's server and page.
extern "C" EMSCRIPTEN_KEEPALIVE const char *room_link(const char *text, const char *code)
{
    return give(room_address_link(read(text), code));
}
