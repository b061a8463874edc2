// The hosting machine of an online session: it serves the session's relay
// on a transport's endpoint (relay_endpoint.h), with its own machine as one
// of the relay's connections (its packets handed over in memory, not
// sent). Nothing here waits: the owner pumps it with the time, and the
// machine's part (the member) takes its bytes and the others' as every
// machine's does.
#ifndef HOSTING_H
#define HOSTING_H

#include <stdint.h>

#include <string>
#include <vector>

#include "member.h"
#include "net_transport.h"
#include "relay.h"
#include "relay_endpoint.h"

// The relay's name for this machine's own connection.
static const int HOST_OWN_CONNECTION = -1;

struct OnlineHost {
    RelayEndpoint served;
    Relay relay;
    int started; // the relay runs and this machine is in
    std::string refusal; // why the relay did not take this machine in
    Member member;
};

// Listens on port (0: a free one); the port taken, or -1 with the reason on
// stderr.
int host_listen(OnlineHost *h, const NetTransport &net, int port, const SessionLog &log,
                const SessionClock &clock);

// Starts the session from what this machine brings: this machine joins it
// as machine 1. Connections that came before are served from now on.
// Returns 1, or 0 with the reason said on stderr when the relay cannot take
// this machine in (the system gives no random numbers for its place).
int host_start(OnlineHost *h, const RelayStart &start);

// Serves every event that has come, waiting up to timeout_ms for the first,
// and the time that passed.
void host_pump(OnlineHost *h, int timeout_ms);

// What the hosting machine shows while it holds the start for `wanted`
// machines: how another machine joins (this machine's addresses and the
// port) and who is in.
std::string host_hold_notice(const OnlineHost *h, int port, int wanted,
                             const std::vector<std::string> &addresses);

// Sends every machine what it can have, then says goodbye to them all.
void host_close(OnlineHost *h);

// Bytes the transport sent and received.
void host_traffic(OnlineHost *h, uint64_t *sent, uint64_t *received);

#endif
