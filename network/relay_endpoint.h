// A relay served on a transport's listening endpoint: the endpoint's events
// handed to the relay with the time they are served, and the relay's
// packets and disconnections sent out on it. A hosting machine serves its
// session so, with its own machine as a connection of its own; a room
// with no machine of its own is one served so. Nothing here waits: the
// owner pumps it with the time.
#ifndef RELAY_ENDPOINT_H
#define RELAY_ENDPOINT_H

#include <stdint.h>

#include <vector>

#include "log_budget.h"
#include "member.h"
#include "net_transport.h"
#include "relay.h"

// The relay's refusals and faults said in a minute; the rest are summed up.
static const int RELAY_ENDPOINT_FAULTS_A_MINUTE = 10;

struct RelayEndpoint {
    NetTransport net;
    NetEndpoint *ep;
    Relay *relay; // once started
    uint64_t now; // the time of the event being served
    SessionLog log;
    LogBudget faults; // the relay's lines to stderr, on the way to log
    SessionClock clock;
    // The owner's own connections (negative numbers, no peers of the
    // endpoint): their packets are handed over here rather than sent.
    void *own_context;
    void (*give_own)(void *own_context, int connection, const std::vector<unsigned char> &packet);
};

// Listens on port (0: a free one); the port taken, or -1 with the reason on
// stderr. The relay's lines go to log, its refusals and faults at most
// RELAY_ENDPOINT_FAULTS_A_MINUTE a minute.
int relay_endpoint_listen(RelayEndpoint *re, const NetTransport &net, int port,
                          const SessionLog &log, const SessionClock &clock);

// Starts the session on relay (which must outlive the endpoint's use):
// connections that came before are served from now on.
void relay_endpoint_start(RelayEndpoint *re, Relay *relay, const RelayStart &start);

// Reads the clock: the time now, kept as the time of what is served
// meanwhile.
uint64_t relay_endpoint_time(RelayEndpoint *re);

// Serves every event that has come, waiting up to timeout_ms for the first,
// and the time that passed.
void relay_endpoint_pump(RelayEndpoint *re, int timeout_ms);

// Sends every connection what it can have, says goodbye to them all and
// closes the endpoint.
void relay_endpoint_close(RelayEndpoint *re);

#endif
