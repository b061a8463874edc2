// The online session's transport to a room server: WebSocket connections
// (libwebsockets' client), one binary message a packet, over TCP and, for a
// wss:// address, TLS checked against the system's certificate authorities
// (SSL_CERT_FILE names another set). Connections are numbered in the order
// they were asked for; one process may hold many (tests and the load
// benchmark play several machines at once).
#ifndef I_NET_WS_H
#define I_NET_WS_H

#include <stdint.h>

#include <vector>

#include "i_net.h"

// Starts connecting to url (ws://HOST[:PORT][/PATH] or wss://...); the
// connection's number, or -1 with the reason on stderr. The connection is
// made when NET_EVENT_CONNECTED comes; NET_EVENT_DISCONNECTED (with the
// reason the server or the network gave) ends it, made or not.
int ws_net_connect(const char *url);

// Sends what is queued and waits up to timeout_ms for one event. Returns 1
// with ev filled, or 0 when none came.
int ws_net_poll(int timeout_ms, NetEvent *ev);

// Queues one packet on the connection (sent by the next ws_net_poll or
// ws_net_flush).
void ws_net_send(int peer, const std::vector<unsigned char> &packet);
void ws_net_flush(void);

// Closes the connection once what was queued on it is sent.
void ws_net_disconnect(int peer);

// Closes every connection, giving the server a moment to hear of it.
void ws_net_close(void);

// Bytes of WebSocket frames sent and received so far (TCP and TLS not
// counted).
void ws_net_traffic(uint64_t *sent, uint64_t *received);

#endif
