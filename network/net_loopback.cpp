// The loopback transport: links between endpoints of one process, events
// queued with the virtual time they are due.
#include "net_loopback.h"

#include <stdio.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

namespace {

struct Link;

struct Due {
    uint64_t at;
    NetEvent ev;
    Link *link; // the connection it came by (null for a connection that never was)
};

// One connection: its two ends (side 0 connected to side 1), endpoint, site
// and peer number each.
struct Link {
    NetEndpoint *end[2];
    LoopbackSite *site[2];
    int peer[2];
    int open;
    // The latest arrival at each side: nothing later sent arrives before it.
    uint64_t last_arrival[2];
    // Nothing is delivered either way from stall_from until stall_until.
    uint64_t stall_from, stall_until;
};

// A packet is lost again at most this often before it arrives.
const int MAX_RESENDS = 64;

} // namespace

struct LoopbackSite {
    LoopbackNet *net;
    LoopbackDistance distance;
};

struct NetEndpoint {
    LoopbackNet *net;
    LoopbackSite *site;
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
    uint64_t latency = 1000000;
    uint64_t timeout = 5000000000ULL;
    std::mt19937_64 random{1};
    int next_port = 40000;
    std::vector<std::unique_ptr<LoopbackSite>> sites; // the network's own first
    std::vector<std::unique_ptr<NetEndpoint>> endpoints;
    std::vector<std::unique_ptr<Link>> links;
};

LoopbackNet *loopback_create(void)
{
    LoopbackNet *net = new LoopbackNet();
    loopback_add_site(net, LoopbackDistance());
    return net;
}

void loopback_destroy(LoopbackNet *net)
{
    delete net;
}

void loopback_set_time(LoopbackNet *net, uint64_t now_ns)
{
    if (now_ns > net->now)
        net->now = now_ns;
}

void loopback_set_latency(LoopbackNet *net, uint64_t ns)
{
    net->latency = ns;
}

void loopback_set_timeout(LoopbackNet *net, uint64_t ns)
{
    net->timeout = ns;
}

void loopback_set_seed(LoopbackNet *net, uint64_t seed)
{
    net->random.seed(seed);
}

LoopbackSite *loopback_add_site(LoopbackNet *net, const LoopbackDistance &distance)
{
    net->sites.push_back(std::unique_ptr<LoopbackSite>(new LoopbackSite{net, distance}));
    return net->sites.back().get();
}

void loopback_set_site_distance(LoopbackSite *site, const LoopbackDistance &distance)
{
    site->distance = distance;
}

static void queue(NetEndpoint *ep, uint64_t at, const NetEvent &ev, Link *link)
{
    size_t i = ep->inbox.size();
    while (i > 0 && ep->inbox[i - 1].at > at)
        i--;
    ep->inbox.insert(ep->inbox.begin() + (long)i, Due{at, ev, link});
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

// --- the way a packet takes ---

static int lost(LoopbackNet *net, double chance)
{
    return chance > 0 && (double)(net->random() >> 11) * 0x1.0p-53 < chance;
}

// A uniform draw within +-jitter added to delay, never below zero.
static uint64_t jittered(LoopbackNet *net, uint64_t delay, uint64_t jitter)
{
    if (!jitter)
        return delay;
    uint64_t draw = net->random() % (2 * jitter + 1);
    return draw < jitter && jitter - draw > delay ? 0 : delay + draw - jitter;
}

static int stalled(const Link *link, uint64_t t)
{
    return t >= link->stall_from && t < link->stall_until;
}

// When a packet sent at `sent` from side `from` arrives at the other side:
// after the network's and both sites' delays and jitter, and a resend for
// every loss; never while the link stalls (what would arrive meanwhile
// arrives as it ends), and never before the packets sent on that way
// before it.
static uint64_t arrival(Link *link, int from, uint64_t sent)
{
    LoopbackNet *net = link->site[0]->net;
    const LoopbackDistance &a = link->site[from]->distance;
    const LoopbackDistance &b = link->site[1 - from]->distance;
    uint64_t delay = net->latency + a.out_ns + b.in_ns;
    uint64_t round_trip = delay + net->latency + b.out_ns + a.in_ns;
    double loss = 1 - (1 - a.loss) * (1 - b.loss);
    for (int tries = 0; tries < MAX_RESENDS && lost(net, loss); tries++)
        sent += 2 * round_trip;
    uint64_t at = sent + jittered(net, delay, a.jitter_ns + b.jitter_ns);
    if (stalled(link, at))
        at = link->stall_until;
    uint64_t &last = link->last_arrival[1 - from];
    last = std::max(last, at);
    return last;
}

// --- endpoints and connections ---

static NetEndpoint *new_endpoint(LoopbackSite *site, int port)
{
    LoopbackNet *net = site->net;
    net->endpoints.push_back(std::unique_ptr<NetEndpoint>(new NetEndpoint()));
    NetEndpoint *ep = net->endpoints.back().get();
    ep->net = net;
    ep->site = site;
    ep->port = port ? port : net->next_port++;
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
    LoopbackSite *site = (LoopbackSite *)context;
    if (port && listener_on(site->net, port)) {
        fprintf(stderr, "kivo: cannot listen on port %d (in use?)\n", port);
        return nullptr;
    }
    NetEndpoint *ep = new_endpoint(site, port);
    ep->listening = 1;
    ep->connections = connections;
    *bound_port = ep->port;
    return ep;
}

static NetEndpoint *loop_connect(void *context, const char *, int port, int *peer)
{
    LoopbackSite *site = (LoopbackSite *)context;
    LoopbackNet *net = site->net;
    NetEndpoint *ep = new_endpoint(site, 0);
    *peer = ep->next_peer++;
    NetEndpoint *other = listener_on(net, port);
    if (!other || (int)other->links.size() >= other->connections) {
        queue(ep, net->now + net->timeout,
              event(NET_EVENT_DISCONNECTED, *peer, "127.0.0.1:" + std::to_string(port),
                    NET_GONE_LOST),
              nullptr);
        return ep;
    }
    net->links.push_back(std::unique_ptr<Link>(new Link()));
    Link *link = net->links.back().get();
    *link = Link{{ep, other}, {site, other->site}, {*peer, other->next_peer++}, 1, {0, 0}, 0, 0};
    ep->links[link->peer[0]] = link;
    other->links[link->peer[1]] = link;
    uint64_t heard = arrival(link, 0, net->now);
    queue(other, heard, event(NET_EVENT_CONNECTED, link->peer[1], address_of(ep)), link);
    queue(ep, arrival(link, 1, heard), event(NET_EVENT_CONNECTED, link->peer[0], address_of(other)),
          link);
    return ep;
}

static int side_of(const Link *link, const NetEndpoint *ep)
{
    return link->end[1] == ep;
}

// Drops what is still on the way to the end over the link; whether that
// held the news of the connection itself.
static int drop_on_the_way(NetEndpoint *ep, const Link *link)
{
    int connection_untold = 0;
    auto &inbox = ep->inbox;
    for (size_t i = 0; i < inbox.size();)
        if (inbox[i].link == link) {
            connection_untold |= inbox[i].ev.kind == NET_EVENT_CONNECTED;
            inbox.erase(inbox.begin() + (long)i);
        } else {
            i++;
        }
    return connection_untold;
}

// Ends a link: each end still there hears of it at `at[side]`, or not at
// all (UNTOLD). A connection that broke drops what was on the way, and an
// end that had not heard of the connection yet hears nothing of it
// unless it started it.
static const uint64_t UNTOLD = ~0ULL;

static void end_link(Link *link, const uint64_t at[2], int gone)
{
    link->open = 0;
    for (int side = 0; side < 2; side++) {
        NetEndpoint *ep = link->end[side];
        if (!ep)
            continue;
        ep->links.erase(link->peer[side]);
        int untold = gone == NET_GONE_LOST && drop_on_the_way(ep, link) && side == 1;
        const NetEndpoint *other = link->end[1 - side];
        if (at[side] != UNTOLD && !untold)
            queue(ep, at[side],
                  event(NET_EVENT_DISCONNECTED, link->peer[side], other ? address_of(other) : "",
                        gone),
                  link);
    }
}

static void break_links(const std::vector<Link *> &links)
{
    for (Link *link : links) {
        uint64_t now = link->site[0]->net->now;
        const uint64_t now_both[2] = {now, now};
        end_link(link, now_both, NET_GONE_LOST);
    }
}

// Breaks the endpoint's links to peers that went silent or that stalled
// beyond the timeout, or all of them when the endpoint itself was silent.
static void break_silent(NetEndpoint *ep)
{
    LoopbackNet *net = ep->net;
    std::vector<Link *> broken;
    for (auto &l : ep->links) {
        Link *link = l.second;
        NetEndpoint *other = link->end[1 - side_of(link, ep)];
        if (!other || net->now - other->polled_at > net->timeout ||
            net->now - ep->polled_at > net->timeout ||
            (stalled(link, net->now) && net->now - link->stall_from > net->timeout))
            broken.push_back(link);
    }
    break_links(broken);
}

static int loop_poll(NetEndpoint *ep, int, NetEvent *ev)
{
    break_silent(ep);
    ep->polled_at = ep->net->now;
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
    if (l == ep->links.end())
        return;
    Link *link = l->second;
    int side = side_of(link, ep);
    NetEndpoint *other = link->end[1 - side];
    if (!other)
        return;
    NetEvent ev = event(NET_EVENT_RECEIVED, link->peer[1 - side], address_of(ep));
    ev.data = packet;
    queue(other, arrival(link, side, ep->net->now), ev, link);
    ep->sent += packet.size();
}

static void loop_flush(NetEndpoint *)
{
}

// The goodbye goes behind what was sent; the end saying it hears back a
// round trip later.
static void loop_disconnect(NetEndpoint *ep, int peer, int at_once)
{
    auto l = ep->links.find(peer);
    if (l == ep->links.end())
        return;
    Link *link = l->second;
    uint64_t at[2];
    int side = side_of(link, ep);
    at[1 - side] = arrival(link, side, ep->net->now);
    at[side] = at_once ? UNTOLD : arrival(link, 1 - side, at[1 - side]);
    end_link(link, at, NET_GONE_GOODBYE);
}

void loopback_break(NetEndpoint *ep)
{
    std::vector<Link *> all;
    for (auto &l : ep->links)
        all.push_back(l.second);
    break_links(all);
}

// What is due at either end over the link while it stalls comes when the
// stall ends, in the order it was sent.
static void hold_for_stall(NetEndpoint *ep, Link *link)
{
    for (Due &d : ep->inbox)
        if (d.link == link && stalled(link, d.at))
            d.at = link->stall_until;
    std::stable_sort(ep->inbox.begin(), ep->inbox.end(),
                     [](const Due &x, const Due &y) { return x.at < y.at; });
}

static void stall_link(Link *link, uint64_t ns)
{
    uint64_t now = link->site[0]->net->now;
    if (!stalled(link, now))
        link->stall_from = now;
    link->stall_until = std::max(link->stall_until, now + ns);
    for (int side = 0; side < 2; side++) {
        if (stalled(link, link->last_arrival[side]))
            link->last_arrival[side] = link->stall_until;
        if (link->end[side])
            hold_for_stall(link->end[side], link);
    }
}

void loopback_stall_connection(NetEndpoint *ep, int peer, uint64_t ns)
{
    auto l = ep->links.find(peer);
    if (l != ep->links.end())
        stall_link(l->second, ns);
}

void loopback_stall(NetEndpoint *ep, uint64_t ns)
{
    for (auto &l : ep->links)
        stall_link(l.second, ns);
}

static void loop_close(NetEndpoint *ep, int goodbye)
{
    std::vector<int> peers;
    for (auto &l : ep->links)
        peers.push_back(l.first);
    for (int peer : peers)
        if (goodbye)
            loop_disconnect(ep, peer, 1);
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

NetTransport loopback_site_transport(LoopbackSite *site)
{
    return {site,       loop_listen,     loop_connect, loop_poll,    loop_send,
            loop_flush, loop_disconnect, loop_close,   loop_traffic, loop_rest};
}

NetTransport loopback_transport(LoopbackNet *net)
{
    return loopback_site_transport(net->sites[0].get());
}
