// An in-process network in virtual time, for running several machines of
// an online session in one program: endpoints exchange packets through
// queues, each packet arriving a set latency after it was sent. Time moves
// only when loopback_set_time says so. A connection breaks (NET_GONE_LOST
// on both sides) when either endpoint has not polled for the timeout - a
// program that is not stepped is a frozen one - or when loopback_break
// cuts it; a connection to a port nobody listens on fails after the
// timeout.
#ifndef NET_LOOPBACK_H
#define NET_LOOPBACK_H

#include <stdint.h>

#include "net_transport.h"

struct LoopbackNet;

LoopbackNet *loopback_create(void);
void loopback_destroy(LoopbackNet *net);
// The transport table over the network (its context is the network).
NetTransport loopback_transport(LoopbackNet *net);

void loopback_set_time(LoopbackNet *net, uint64_t now_ns);
uint64_t loopback_time(const LoopbackNet *net);
// One way, for packets sent from now on (default 1 ms).
void loopback_set_latency(LoopbackNet *net, uint64_t ns);
// Silence after which a connection breaks (default 5 s).
void loopback_set_timeout(LoopbackNet *net, uint64_t ns);
// Breaks every connection of the endpoint now, as a network that went away.
void loopback_break(NetEndpoint *ep);

#endif
