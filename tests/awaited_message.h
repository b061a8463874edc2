// Waiting for a message on a connection the test plays by hand, whatever
// carries it: the connection's own serve(ms) takes in what comes.
#ifndef AWAITED_MESSAGE_H
#define AWAITED_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "net_protocol.h"
#include "online_machines.h"

// Takes the first message of the type out of inbox into out, serving the
// connection while none is there, for up to ten seconds. False when none
// came in time or the connection closed first.
template <class Serve>
bool await_message(std::vector<NetMessage> &inbox, const bool &closed, uint8_t type,
                   NetMessage *out, Serve serve)
{
    for (int i = 0; i < 10 * STEPS_PER_SECOND; i++) {
        for (size_t k = 0; k < inbox.size(); k++)
            if (inbox[k].type == type) {
                *out = inbox[k];
                inbox.erase(inbox.begin() + (long)k);
                return true;
            }
        if (closed)
            return false;
        serve(1000 / STEPS_PER_SECOND);
    }
    return false;
}

#endif
