// What the room server's rooms say, and to whom: the network and the log
// behind them are the server's.
#ifndef SERVER_OUTPUT_H
#define SERVER_OUTPUT_H

#include <string>
#include <vector>

struct ServerOutput {
    // One packet to the connection, in order.
    void (*send)(int conn, const std::vector<unsigned char> &packet);
    // Closes the connection once what was sent to it is out, telling it why.
    void (*close)(int conn, const std::string &reason);
    // One line of the server's log (the time is added) about a room; as
    // strangers can open and leave rooms as fast as they connect, the log
    // may sum such lines up.
    void (*log)(const std::string &line);
    // A line about a connection refused or cut off, which strangers can
    // cause as fast as they connect: the log may sum such lines up.
    void (*log_refusal)(const std::string &line);
    // Nonzero while so much waits to go to the connection that no more
    // should be made for it; the lobby hears when some was taken.
    int (*window_full)(int conn);
};

#endif
