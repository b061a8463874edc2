// Machines of an online session in one test program, over the loopback
// transport in virtual time: each is a hosting or joining machine's session
// (host.h, guest.h) driven as the machine drives it - at every retrace its
// key bytes handed in, a digest every 128 retraces, then the retrace's
// bytes delivered once they are all here - without the game. A machine's
// "screen" is a digest of every byte delivered to it, so screens differ as
// soon as deliveries do. Live retraces keep the 70 Hz pace of a window; a
// machine that is not stepped is a frozen one.
//
// Each machine may be given its distance from everyone (delay each way,
// jitter, loss: Net::place); a session is hosted by one of the machines or
// served by a room as a room server serves it, a relay on an endpoint of
// the network with no machine of its own (Net::room), which the machines
// join as they join a hosting machine.
#ifndef ONLINE_SIM_H
#define ONLINE_SIM_H

#include <stdint.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "guest.h"
#include "hosting.h"
#include "net_loopback.h"
#include "net_protocol.h"
#include "relay_endpoint.h"

namespace sim {

typedef std::vector<unsigned char> Bytes;
const uint64_t MS = 1000000ULL;
const uint64_t SECOND = 1000000000ULL;
const uint64_t RETRACE_NS = SECOND / 70;
const int DELAY = 6;

inline std::vector<NetFileDigest> files(void)
{
    return {{"data.001", 1}};
}

struct Machine {
    std::string name;
    int hosting = 0;
    OnlineHost host;
    OnlineGuest guest;
    LoopbackSite *site = nullptr; // where it is in the network, once placed
    int players = 1;           // hosting or opening a room: machines to hold the start for
    std::map<uint64_t, Bytes> keys; // bytes handed in at a retrace
    uint64_t retrace = 1;      // the next to run
    int handed = 0;            // its bytes are handed in
    std::map<uint64_t, Bytes> delivered; // retraces with bytes
    // When it handed in its bytes of a retrace, and when it ran one.
    std::map<uint64_t, uint64_t> handed_at, ran_at;
    uint64_t screen = NET_DIGEST_SEED;
    int64_t pace_origin = 0;   // live retrace R runs no earlier than origin + R * period
    int pacing = 0;
    int frozen = 0;
    std::vector<std::string> out, err;

    Machine(const std::string &n) : name(n) {}
    Machine(const Machine &) = delete;
    ~Machine() { close(); }

    // Leaves the session in order.
    void close(void)
    {
        if (hosting && host.served.ep)
            host_close(&host);
        else if (!hosting)
            guest_close(&guest);
    }

    static void say(void *context, int to_stderr, const std::string &line)
    {
        Machine *m = (Machine *)context;
        (to_stderr ? m->err : m->out).push_back(line);
    }
    SessionLog log(void) { return {this, say}; }

    Member *member(void) { return hosting ? &host.member : &guest.member; }
    bool ended(void) const { return !hosting && guest.state == GUEST_ENDED; }
    bool playing(void) const { return hosting ? host.started : guest.state == GUEST_PLAYING; }
    // A machine coming back runs on as far as the bytes it has let it, as
    // the program does.
    bool running(void) const
    {
        return playing() || (!hosting && guest.state == GUEST_RECONNECTING);
    }
    // Machines in the session as this one knows them.
    int present(void)
    {
        if (hosting)
            return (int)relay_members(&host.relay).size();
        int n = 0;
        for (const LockstepStay &s : guest.member.ls.stays)
            n += s.leave == LOCKSTEP_NEVER;
        return n;
    }
    // Lines said so far that start with text.
    int said(const std::string &text) const
    {
        int n = 0;
        for (const std::vector<std::string> *lines : {&out, &err})
            for (const std::string &l : *lines)
                n += l.compare(0, text.size(), text) == 0;
        return n;
    }

    void pump(void)
    {
        if (hosting)
            host_pump(&host, 0);
        else
            guest_pump(&guest, 0);
    }

    // Whether live retrace may run now, at the pace of a window (lost time
    // beyond a tenth of a second is forgotten, as the paced clock does).
    bool due(uint64_t now)
    {
        if (member_replaying(member(), retrace))
            return true;
        int64_t at = pace_origin + (int64_t)(retrace * RETRACE_NS);
        if (!pacing || (int64_t)now > at + (int64_t)(100 * MS)) {
            pace_origin = (int64_t)now - (int64_t)(retrace * RETRACE_NS);
            pacing = 1;
            return true;
        }
        return (int64_t)now >= at;
    }

    // One retrace if it can run; true when it ran.
    bool step(uint64_t now)
    {
        if (frozen)
            return false;
        pump();
        if (ended() || !running())
            return false;
        if (retrace == 1 && present() < players)
            return false;
        Member *m = member();
        if (!m->synced || !due(now))
            return false;
        if (!handed) {
            member_hand_in(m, retrace, keys.count(retrace) ? keys[retrace] : Bytes());
            handed_at[retrace] = now;
            if (member_digest_due(m, retrace))
                member_digest(m, retrace, screen);
            handed = 1;
            pump();
        }
        if (!hosting)
            guest_stuck_at(&guest, retrace);
        if (!member_ready(m, retrace))
            return false;
        Bytes out;
        member_deliver(m, retrace, &out);
        if (!out.empty())
            delivered[retrace] = out;
        ran_at[retrace] = now;
        screen = net_digest(&retrace, sizeof retrace, net_digest(out.data(), out.size(), screen));
        retrace++;
        handed = 0;
        return true;
    }
};

// Key presses and releases of one key from retrace `from` to `to`, and the
// Left arrow held.
inline void type_keys(Machine &m, unsigned char make, uint64_t from, uint64_t to)
{
    for (uint64_t r = from; r < to; r += 37) {
        m.keys[r] = {make};
        m.keys[r + 11] = {(unsigned char)(make | 0x80)};
    }
    m.keys[from + 5].insert(m.keys[from + 5].end(), {0xE0, 0x4B});
}

// A room as a room server runs it: the session's relay served on an
// endpoint, with no machine of its own (served by Net::run).
struct Room {
    RelayEndpoint served;
    Relay relay;
    std::vector<std::string> out, err;

    Room() = default;
    Room(const Room &) = delete;
    ~Room() { close(); }
    void close(void)
    {
        if (served.ep)
            relay_endpoint_close(&served);
    }
    static void say(void *context, int to_stderr, const std::string &line)
    {
        Room *r = (Room *)context;
        (to_stderr ? r->err : r->out).push_back(line);
    }
};

// A connection that speaks the protocol by hand (served by Net::run).
struct Raw {
    NetTransport t;
    NetEndpoint *ep = nullptr;
    int peer = -1;
    bool connected = false, closed = false;
    std::vector<NetMessage> inbox;

    void serve(void)
    {
        NetEvent ev;
        while (ep && t.poll(ep, 0, &ev)) {
            if (ev.kind == NET_EVENT_CONNECTED) {
                connected = true;
            } else if (ev.kind == NET_EVENT_DISCONNECTED) {
                closed = true;
            } else {
                NetMessage m;
                std::string fault;
                if (net_decode(ev.data.data(), ev.data.size(), &m, &fault))
                    inbox.push_back(m);
            }
        }
    }
    void send(const NetMessage &m)
    {
        Bytes packet;
        net_encode(m, &packet);
        t.send(ep, peer, packet);
    }
    ~Raw() { leave(); }
    bool got(uint8_t type) const
    {
        for (const NetMessage &m : inbox)
            if (m.type == type)
                return true;
        return false;
    }
    // Says goodbye and is gone.
    void leave(void)
    {
        if (ep)
            t.close(ep, 1);
        ep = nullptr;
    }
};

inline NetMessage hello(void)
{
    return net_hello(files());
}

struct Net {
    LoopbackNet *loop = loopback_create();
    NetTransport transport = loopback_transport(loop);
    uint64_t now = 0;
    std::vector<Machine *> machines;
    std::vector<Raw *> raws;
    std::vector<Room *> rooms;

    // Machines and connections made after the network are gone before it.
    ~Net() { loopback_destroy(loop); }

    static uint64_t time_of(void *context) { return ((Net *)context)->now; }
    SessionClock clock(void) { return {this, time_of}; }

    // Puts the machine at that distance from everyone (on top of the
    // network's latency), for the connections it makes from now on; moves
    // it there if it was placed before (for packets sent from now on).
    void place(Machine &m, const LoopbackDistance &distance)
    {
        if (m.site)
            loopback_set_site_distance(m.site, distance);
        else
            m.site = loopback_add_site(loop, distance);
    }
    NetTransport transport_of(const Machine &m)
    {
        return m.site ? loopback_site_transport(m.site) : transport;
    }

    // Sessions keep the delay of DELAY; else it follows the round trips,
    // starting from 2 as the program's does.
    bool fixed_delay = true;

    RelayStart start(int players) const
    {
        RelayStart start;
        start.settings = {786520, 486, 1024, 0, 0, ""};
        start.delay = fixed_delay ? DELAY : 2;
        start.delay_fixed = fixed_delay;
        start.players = players;
        start.files = files();
        return start;
    }
    // A hosting machine; its port.
    int host(Machine &m, int players = 1)
    {
        m.hosting = 1;
        m.players = players;
        int port = host_listen(&m.host, transport_of(m), 0, m.log(), clock());
        host_start(&m.host, start(players));
        machines.push_back(&m);
        return port;
    }
    // A room at the network's own site, held for `players` machines as the
    // one that opens it asks; its port. The first machine to join opens it.
    int room(Room &r, int players = 1)
    {
        int port = relay_endpoint_listen(&r.served, transport, 0, {&r, Room::say}, clock());
        RelayStart s = start(players);
        s.owner = "the machine that opened the room";
        relay_endpoint_start(&r.served, &r.relay, s);
        rooms.push_back(&r);
        return port;
    }
    // The machine opens the room: it holds the start for the room's
    // players.
    void open(Machine &m, Room &r, int port)
    {
        m.players = r.relay.start.players;
        join(m, port);
    }
    void connect(Raw &r, int port)
    {
        r.t = transport;
        r.ep = transport.connect(transport.context, "127.0.0.1", port, &r.peer);
        raws.push_back(&r);
    }
    void join(Machine &m, int port)
    {
        guest_open(&m.guest, transport_of(m), "127.0.0.1", port, files(), m.log(), clock());
        machines.push_back(&m);
    }

    // Moves virtual time on by ns, a millisecond at a time, stepping every
    // machine (a replaying one as far as it gets).
    void run(uint64_t ns)
    {
        for (uint64_t end = now + ns; now < end;) {
            now += MS;
            loopback_set_time(loop, now);
            for (Raw *r : raws)
                r->serve();
            for (Room *r : rooms)
                relay_endpoint_pump(&r->served, 0);
            for (Machine *m : machines)
                for (int i = 0; i < 10000 && m->step(now); i++)
                    if (!member_replaying(m->member(), m->retrace))
                        break;
        }
    }
    // Runs until cond holds or ns passed; whether it held.
    template <typename Cond> bool run_until(Cond cond, uint64_t ns)
    {
        for (uint64_t end = now + ns; now < end; run(MS))
            if (cond())
                return true;
        return cond();
    }
};

// What one machine given every machine's keys would get at each retrace
// before `before`: each machine's bytes at the retrace they were tagged
// for, as its own part keeps its stay's bytes, in the order of the machine
// numbers. The delay is whatever the session used.
inline std::map<uint64_t, Bytes> merged(std::vector<Machine *> machines, uint64_t before)
{
    std::sort(machines.begin(), machines.end(), [](Machine *a, Machine *b) {
        return a->member()->machine < b->member()->machine;
    });
    std::map<uint64_t, Bytes> all;
    for (Machine *m : machines) {
        Member *own = m->member();
        const LockstepStay *stay = lockstep_stay(&own->ls, own->stay);
        if (!stay)
            continue;
        for (auto &k : stay->keys)
            if (k.first < before)
                all[k.first].insert(all[k.first].end(), k.second.begin(), k.second.end());
    }
    return all;
}

// The deliveries of a machine before retrace `before`.
inline std::map<uint64_t, Bytes> delivered_before(const Machine &m, uint64_t before)
{
    std::map<uint64_t, Bytes> d;
    for (auto &e : m.delivered)
        if (e.first < before)
            d[e.first] = e.second;
    return d;
}

} // namespace sim

#endif
