// The network under an online session, as a table of functions: reliable,
// ordered packets between this program and its peers. A transport opens
// endpoints (one listening for peers, or one connected to a host); peers
// are named by small numbers that stay theirs for the endpoint's life, and
// packets are byte vectors. Transports: UDP through ENet (net_enet.cpp),
// WebSocket to a room server (libwebsockets' client, net_ws.h, natively;
// the browser's WebSocket in the page, net_ws_page.cpp) and an in-process
// loopback for tests (net_loopback.h); a further one is one more table.
#ifndef NET_TRANSPORT_H
#define NET_TRANSPORT_H

#include <stdint.h>

#include <string>
#include <vector>

enum NetEventKind { NET_EVENT_CONNECTED = 1, NET_EVENT_RECEIVED, NET_EVENT_DISCONNECTED };

// Why a connection ended.
enum NetGone {
    // the peer ended it (its program closed it in order)
    NET_GONE_GOODBYE = 1,
    // no word from the peer for the transport's timeout, or it never
    // answered: the connection broke
    NET_GONE_LOST,
};

struct NetEvent {
    int kind;
    int peer;
    std::vector<unsigned char> data; // RECEIVED: the packet
    std::string address;             // the peer's address and port
    int gone;                        // DISCONNECTED: a NetGone
    std::string reason;              // DISCONNECTED: the peer's words, when it gave some
};

// One endpoint of a transport; what it holds is the transport's own.
struct NetEndpoint;

struct NetTransport {
    // Handed to listen and connect.
    void *context;
    // Listens on port (0: a free one) of every address, for up to
    // `connections` peers at once; the port taken goes to bound_port. Null,
    // with the reason on stderr, when it cannot.
    NetEndpoint *(*listen)(void *context, int port, int connections, int *bound_port);
    // Starts connecting to address:port; the endpoint, with the peer's number
    // in *peer, or null with the reason on stderr. The connection is made
    // when NET_EVENT_CONNECTED comes, or fails with NET_EVENT_DISCONNECTED.
    NetEndpoint *(*connect)(void *context, const char *address, int port, int *peer);
    // Sends what is queued and waits up to timeout_ms for one event (a
    // transport in virtual time does not wait). 1 with ev filled, or 0.
    int (*poll)(NetEndpoint *ep, int timeout_ms, NetEvent *ev);
    // Queues one packet for the peer (sent by the next poll or flush).
    void (*send)(NetEndpoint *ep, int peer, const std::vector<unsigned char> &packet);
    void (*flush)(NetEndpoint *ep);
    // Ends the connection to the peer: once what was queued for it is sent,
    // and its going is reported by a later poll; or at once (at_once), which
    // frees its place and reports nothing. The peer hears NET_GONE_GOODBYE.
    void (*disconnect)(NetEndpoint *ep, int peer, int at_once);
    // Says goodbye to every peer, gives the goodbyes a short, bounded
    // moment to go out, and frees the endpoint; without goodbye, the peers
    // hear nothing (they find the connection broken in time).
    void (*close)(NetEndpoint *ep, int goodbye);
    // Bytes sent and received so far, the transport's overhead included.
    void (*traffic)(NetEndpoint *ep, uint64_t *sent, uint64_t *received);
    // Sleeps about ms milliseconds where its caller has no endpoint to poll
    // (between attempts to connect), so that a waiting loop does not spin;
    // a transport in virtual time does not wait.
    void (*rest)(void *context, int ms);
};

// The native transports' rest: the thread sleeps (net_transports.cpp).
void net_native_rest(void *context, int ms);

// UDP through ENet. A peer silent for 5 to 10 s (by ENet's reckoning of its
// round trips) counts as lost.
extern const NetTransport enet_transport;

// The transports a session picks from in this build: the one for hosting
// and joining directly (null in the page, which has no UDP sockets), with
// this machine's addresses as other machines reach it so, and the one to a
// room server, plain or over TLS.
struct NetTransports {
    const NetTransport *direct;
    std::vector<std::string> (*own_addresses)(void);
    const NetTransport *rooms;
    const NetTransport *rooms_tls;
};
extern const NetTransports net_transports;

#endif
