// The online session's transport to a room server: WebSocket connections
// (libwebsockets' client), one binary message a packet, over TCP and, for a
// wss:// address, TLS checked against the system's certificate authorities
// (SSL_CERT_FILE names another set). Connections are numbered in the order
// they were asked for; one process may hold many (tests and the load
// benchmark play several machines at once) through the ws_net functions.
// As a transport table (ws_transport, wss_transport) each endpoint is one
// connection to a server's rooms; a program holds one at a time.
#ifndef NET_WS_H
#define NET_WS_H

#include <stdint.h>

#include <vector>

#include "net_transport.h"

// Plain WebSocket and WebSocket over TLS to SERVER:PORT/rooms; they only
// connect (listening is the room server's).
extern const NetTransport ws_transport;
extern const NetTransport wss_transport;

// Starts connecting to url (ws://SERVER[:PORT][/PATH] or wss://...); the
// connection's number, or -1 with the reason on stderr. The connection is
// made when NET_EVENT_CONNECTED comes; NET_EVENT_DISCONNECTED ends it, made
// or not: NET_GONE_GOODBYE when the server closed it in order (with its
// reason), else NET_GONE_LOST.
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

// Bytes of WebSocket frames sent and received so far on a connection (TCP
// and TLS not counted).
void ws_net_connection_traffic(int peer, uint64_t *sent, uint64_t *received);

#endif
