// The room server's options: where it listens, what it serves, and the
// limits that keep one connection or room from taking what others need.
#ifndef SERVER_OPTIONS_H
#define SERVER_OPTIONS_H

#include <stddef.h>

#include <string>

struct ServerLimits {
    int max_rooms;            // rooms open at once
    int max_machines;         // machines in one room (1..6)
    int max_per_address;      // room connections from one address
    size_t max_message;       // bytes in one message
    int max_messages_per_s;   // messages a connection may send a second
    size_t max_bytes_per_s;   // bytes a connection may send a second
    size_t max_log;           // bytes of key presses a room keeps
    int idle_seconds;         // a connection that answers nothing this long is closed
    int max_wrong_codes;      // wrong room codes from one address a minute
    int max_wrong_codes_all;  // wrong room codes the whole server takes a minute
    int max_rooms_per_address; // rooms opened from one address open at once
    int lone_room_seconds;    // a room nobody joined ends after this long
    size_t max_unsent;        // bytes waiting to go to one connection
};

struct ServerOptions {
    int port;                 // 0: a free one
    std::string listen;       // the address to listen on; empty: every one
    std::string web_dir;      // the page's files; empty: none
    std::string tls_cert;     // both or neither: HTTPS and WSS
    std::string tls_key;
    ServerLimits limits;
};

// Reads the command line; prints the usage and ends the process for --help,
// --version or a mistake (status 2, with what is wrong).
ServerOptions server_parse_options(int argc, char **argv);

#endif
