// The network under an online session: reliable, ordered packets between
// this machine and its peers over UDP (ENet). A hosting machine listens; a
// joining one connects to it. Peers are named by small numbers that stay
// theirs for the whole run.
#ifndef I_NET_H
#define I_NET_H

#include <stdint.h>

#include <string>
#include <vector>

enum NetEventKind { NET_EVENT_CONNECTED = 1, NET_EVENT_RECEIVED, NET_EVENT_DISCONNECTED };

struct NetEvent {
    int kind;
    int peer;
    std::vector<unsigned char> data; // RECEIVED: the packet
    std::string address;             // the peer's address and port
    std::string reason;              // DISCONNECTED: why, when the transport knows
};

// Listens on port (0: a free one) of every address; the port taken is
// stored in bound_port. Returns 0, or -1 with the reason on stderr.
int net_listen(int port, int *bound_port);

// Starts connecting to host:port; the peer's number, or -1 with the reason
// on stderr. The connection is made when NET_EVENT_CONNECTED comes.
int net_connect(const char *host, int port);

// Sends what is queued and waits up to timeout_ms for one event. Returns 1
// with ev filled, or 0 when none came.
int net_poll(int timeout_ms, NetEvent *ev);

// Queues one packet for the peer (sent by the next net_poll or net_flush).
void net_send(int peer, const std::vector<unsigned char> &packet);
void net_flush(void);

// Ends the connection to the peer once what was queued for it is sent.
void net_disconnect(int peer);

// Ends every connection, giving the peers a moment to hear of it, and
// closes the socket.
void net_close(void);

// Bytes sent and received over UDP so far, protocol overhead included.
void net_traffic(uint64_t *sent, uint64_t *received);

#endif
