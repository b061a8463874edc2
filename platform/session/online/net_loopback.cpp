// The loopback transport: links between endpoints of one process, events
// queued with the virtual time they are due.
#include "net_loopback.h"

#include <stdio.h>

#include <map>
#include <memory>

namespace {

// A queued event and the virtual time, in nanoseconds, from which a poll may return it.
struct Due {
    uint64_t at;
    NetEvent ev;
};

// One connection: its two ends, endpoint and peer number each.
struct Link {
    // end[side] becomes nullptr once that endpoint is closed; peer[side] is the number that end
    // knows the link by.
    NetEndpoint *end[2];
    int peer[2];
    int open;
};

} // namespace

struct NetEndpoint {
    LoopbackNet *net;
    int port; // listening, or its own port as the address peers see
    int listening;
    int connections; // at most, when listening
    uint64_t polled_at;
    std::vector<Due> inbox; // by due time, then by order of sending
    std::map<int, Link *> links; // by peer number, while open
    int next_peer;
    uint64_t sent, received;
};

struct LoopbackNet {
    uint64_t now = 0;
    // Times are in nanoseconds: 1 ms of latency and 5 s of timeout. Ports handed out start at
    // 40000.
    uint64_t latency = 1000000;
    uint64_t timeout = 5000000000ULL;
    int next_port = 40000;
    std::vector<std::unique_ptr<NetEndpoint>> endpoints;
    std::vector<std::unique_ptr<Link>> links;
};

LoopbackNet *loopback_create(void)
{
    return new LoopbackNet();
}

void loopback_destroy(LoopbackNet *net)
{
    delete net;
}

void loopback_set_time(LoopbackNet *net, uint64_t now_ns)
{
    // Time only moves forward; an earlier value is ignored, which keeps now - polled_at from going
    // below zero.
    if (now_ns > net->now)
        net->now = now_ns;
}

uint64_t loopback_time(const LoopbackNet *net)
{
    return net->now;
}

void loopback_set_latency(LoopbackNet *net, uint64_t ns)
{
    net->latency = ns;
}

void loopback_set_timeout(LoopbackNet *net, uint64_t ns)
{
    net->timeout = ns;
}

static void queue(NetEndpoint *ep, uint64_t at, const NetEvent &ev)
{
    // Scans from the back past every entry due later, so the new event goes after all due at the
    // same time and those keep the order they were sent in.
    size_t i = ep->inbox.size();
    while (i > 0 && ep->inbox[i - 1].at > at)
        i--;
    ep->inbox.insert(ep->inbox.begin() + (long)i, Due{at, ev});
}

static NetEvent event(int kind, int peer, const std::string &address, int gone = 0)
{
    NetEvent ev;
    ev.kind = kind;
    ev.peer = peer;
    ev.address = address;
    ev.gone = gone;
    return ev;
}

static std::string address_of(const NetEndpoint *ep)
{
    return "127.0.0.1:" + std::to_string(ep->port);
}

static NetEndpoint *new_endpoint(LoopbackNet *net, int port)
{
    net->endpoints.push_back(std::unique_ptr<NetEndpoint>(new NetEndpoint()));
    NetEndpoint *ep = net->endpoints.back().get();
    ep->net = net;
    // Port 0 takes the next unused number.
    ep->port = port ? port : net->next_port++;
    // Counts as polled on creation, so a new endpoint is not taken as silent at once.
    ep->polled_at = net->now;
    return ep;
}

static NetEndpoint *listener_on(LoopbackNet *net, int port)
{
    for (auto &ep : net->endpoints)
        if (ep->listening && ep->port == port)
            return ep.get();
    return nullptr;
}

static NetEndpoint *loop_listen(void *context, int port, int connections, int *bound_port)
{
    LoopbackNet *net = (LoopbackNet *)context;
    if (port && listener_on(net, port)) {
        fprintf(stderr, "kivo: cannot listen on port %d (in use?)\n", port);
        return nullptr;
    }
    NetEndpoint *ep = new_endpoint(net, port);
    ep->listening = 1;
    ep->connections = connections;
    *bound_port = ep->port;
    return ep;
}

static NetEndpoint *loop_connect(void *context, const char *, int port, int *peer)
{
    LoopbackNet *net = (LoopbackNet *)context;
    NetEndpoint *ep = new_endpoint(net, 0);
    *peer = ep->next_peer++;
    NetEndpoint *other = listener_on(net, port);
    // An unknown or full listener still yields an endpoint, which hears that it is lost only after
    // the timeout.
    if (!other || (int)other->links.size() >= other->connections) {
        queue(ep, net->now + net->timeout,
              event(NET_EVENT_DISCONNECTED, *peer, "127.0.0.1:" + std::to_string(port),
                    NET_GONE_LOST));
        return ep;
    }
    net->links.push_back(std::unique_ptr<Link>(new Link{{ep, other}, {*peer, other->next_peer++}, 1}));
    Link *link = net->links.back().get();
    ep->links[link->peer[0]] = link;
    other->links[link->peer[1]] = link;
    // The listener hears of the connection after one latency, the connecting side after two, a
    // round trip: at latency 1 ms, at now+1 ms and now+2 ms.
    queue(other, net->now + net->latency, event(NET_EVENT_CONNECTED, link->peer[1], address_of(ep)));
    queue(ep, net->now + 2 * net->latency, event(NET_EVENT_CONNECTED, link->peer[0], address_of(other)));
    return ep;
}

static int side_of(const Link *link, const NetEndpoint *ep)
{
    // 1 when ep is end[1], otherwise 0.
    return link->end[1] == ep;
}

// Ends a link: each end still there hears of it after `after[side]`, or
// not at all (UNTOLD).
static const uint64_t UNTOLD = ~0ULL;

// The link stays in net->links, closed, so pointers to it stay valid; a side whose endpoint is
// gone is skipped.
static void end_link(Link *link, const uint64_t after[2], int gone)
{
    link->open = 0;
    for (int side = 0; side < 2; side++) {
        NetEndpoint *ep = link->end[side];
        if (!ep)
            continue;
        ep->links.erase(link->peer[side]);
        const NetEndpoint *other = link->end[1 - side];
        if (after[side] != UNTOLD)
            queue(ep, ep->net->now + after[side],
                  event(NET_EVENT_DISCONNECTED, link->peer[side], other ? address_of(other) : "",
                        gone));
    }
}

// Breaks the endpoint's links to peers that went silent, or all of them
// when the endpoint itself was silent.
static void break_silent(NetEndpoint *ep)
{
    LoopbackNet *net = ep->net;
    std::vector<Link *> broken;
    for (auto &l : ep->links) {
        // A closed peer (end nullptr) breaks at once. Links are gathered first because end_link
        // erases from ep->links.
        NetEndpoint *other = l.second->end[1 - side_of(l.second, ep)];
        if (!other || net->now - other->polled_at > net->timeout ||
            net->now - ep->polled_at > net->timeout)
            broken.push_back(l.second);
    }
    const uint64_t now_both[2] = {0, 0};
    for (Link *link : broken)
        end_link(link, now_both, NET_GONE_LOST);
}

static int loop_poll(NetEndpoint *ep, int, NetEvent *ev)
{
    // This runs before polled_at is updated, so this endpoint's own silence since its last poll is
    // still seen.
    break_silent(ep);
    ep->polled_at = ep->net->now;
    // At most one event per poll, and the timeout argument is unused: nothing waits in virtual
    // time.
    if (ep->inbox.empty() || ep->inbox.front().at > ep->net->now)
        return 0;
    *ev = ep->inbox.front().ev;
    ep->inbox.erase(ep->inbox.begin());
    if (ev->kind == NET_EVENT_RECEIVED)
        ep->received += ev->data.size();
    return 1;
}

static void loop_send(NetEndpoint *ep, int peer, const std::vector<unsigned char> &packet)
{
    auto l = ep->links.find(peer);
    // A packet to an unknown or ended peer is dropped without notice.
    if (l == ep->links.end())
        return;
    Link *link = l->second;
    int side = side_of(link, ep);
    NetEndpoint *other = link->end[1 - side];
    if (!other)
        return;
    NetEvent ev = event(NET_EVENT_RECEIVED, link->peer[1 - side], address_of(ep));
    ev.data = packet;
    queue(other, ep->net->now + ep->net->latency, ev);
    ep->sent += packet.size();
}

static void loop_flush(NetEndpoint *)
{
}

static void loop_disconnect(NetEndpoint *ep, int peer, int at_once)
{
    auto l = ep->links.find(peer);
    if (l == ep->links.end())
        return;
    Link *link = l->second;
    uint64_t after[2];
    int side = side_of(link, ep);
    // The peer hears the goodbye after one latency, this side after two, or never when at_once.
    after[1 - side] = ep->net->latency;
    after[side] = at_once ? UNTOLD : 2 * ep->net->latency;
    end_link(link, after, NET_GONE_GOODBYE);
}

void loopback_break(NetEndpoint *ep)
{
    std::vector<Link *> all;
    for (auto &l : ep->links)
        all.push_back(l.second);
    const uint64_t now_both[2] = {0, 0};
    for (Link *link : all)
        end_link(link, now_both, NET_GONE_LOST);
}

static void loop_close(NetEndpoint *ep, int goodbye)
{
    std::vector<int> peers;
    // The peer numbers are gathered first, since each disconnect erases from ep->links.
    for (auto &l : ep->links)
        peers.push_back(l.first);
    for (int peer : peers)
        if (goodbye)
            loop_disconnect(ep, peer, 1);
    // Without a goodbye, links stay in the peers' tables; clearing this end makes each peer's next
    // poll break them as lost. Clearing happens before the endpoint is freed, so no link points at
    // freed memory.
    for (auto &link : ep->net->links)
        for (int side = 0; side < 2; side++)
            if (link->end[side] == ep)
                link->end[side] = nullptr;
    auto &all = ep->net->endpoints;
    for (size_t i = 0; i < all.size(); i++)
        if (all[i].get() == ep) {
            all.erase(all.begin() + (long)i);
            break;
        }
}

static void loop_traffic(NetEndpoint *ep, uint64_t *sent, uint64_t *received)
{
    *sent = ep->sent;
    *received = ep->received;
}

// Virtual time: nothing to wait for.
static void loop_rest(void *, int)
{
}

NetTransport loopback_transport(LoopbackNet *net)
{
    // The order follows the fields of NetTransport.
    return {net,        loop_listen,     loop_connect, loop_poll,    loop_send,
            loop_flush, loop_disconnect, loop_close,   loop_traffic, loop_rest};
}
