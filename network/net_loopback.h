// An in-process network in virtual time, for running several machines of
// an online session in one program: endpoints exchange packets through
// queues, each packet arriving a while after it was sent. Time moves only
// when loopback_set_time says so.
//
// Distance: every endpoint is at a site, a place in the network with its
// distance to everyone (the endpoints opened through a site's transport
// table are there; those opened through loopback_transport are at the
// network's own site, which is nowhere far). A packet from site A to site B
// takes the network's latency plus A's way out plus B's way in, give or
// take both sites' jitter; each site may lose packets too. The transport is
// reliable and ordered, as ENet's reliable channel and TCP are: a lost
// packet is sent again two round trips later (and may be lost again), and
// no packet of a connection arrives before one sent earlier on it - a
// packet held back holds back those behind it. Jitter and losses are drawn
// from a generator seeded with loopback_set_seed, so a run repeats itself.
//
// A connection breaks (NET_GONE_LOST on both sides, packets still on the
// way dropped) when either endpoint has not polled for the timeout - a
// program that is not stepped is a frozen one -, when it was stalled for
// longer than the timeout, or when loopback_break cuts it; a connection to
// a port nobody listens on fails after the timeout.
#ifndef NET_LOOPBACK_H
#define NET_LOOPBACK_H

#include <stdint.h>

#include "net_transport.h"

struct LoopbackNet;
struct LoopbackSite;

LoopbackNet *loopback_create(void);
// Frees the network with its sites and endpoints.
void loopback_destroy(LoopbackNet *net);
// The transport table over the network: endpoints at the network's own
// site.
NetTransport loopback_transport(LoopbackNet *net);

void loopback_set_time(LoopbackNet *net, uint64_t now_ns);
// Every packet's delay before the sites add theirs, one way, for packets
// sent from now on (default 1 ms).
void loopback_set_latency(LoopbackNet *net, uint64_t ns);
// Silence after which a connection breaks (default 5 s).
void loopback_set_timeout(LoopbackNet *net, uint64_t ns);
// Seeds the draws of jitter and losses (default 1).
void loopback_set_seed(LoopbackNet *net, uint64_t seed);

// How far a site is from everyone. A packet leaving the site is delayed by
// out_ns, one reaching it by in_ns; each packet's delay is moved by a
// uniform draw within +-jitter_ns (the sum of both sites' jitter; never
// below zero); loss is the chance (0 to below 1) that a packet leaving or
// reaching the site is lost on the way and sent again.
struct LoopbackDistance {
    uint64_t out_ns;
    uint64_t in_ns;
    uint64_t jitter_ns;
    double loss;
};

// A new site at that distance; the network owns it.
LoopbackSite *loopback_add_site(LoopbackNet *net, const LoopbackDistance &distance);
// Moves the site, for packets sent from now on.
void loopback_set_site_distance(LoopbackSite *site, const LoopbackDistance &distance);
// The transport table whose endpoints are at the site (its context is the
// site).
NetTransport loopback_site_transport(LoopbackSite *site);

// Breaks every connection of the endpoint now, as a network that went away.
void loopback_break(NetEndpoint *ep);
// The connection to the peer delivers nothing either way for ns from now
// (a network that stalls); then everything held arrives at once, in order.
void loopback_stall_connection(NetEndpoint *ep, int peer, uint64_t ns);
// Every connection the endpoint has now stalls so.
void loopback_stall(NetEndpoint *ep, uint64_t ns);

#endif
