// The loopback transport in virtual time: the delay each way between sites,
// jitter and losses that keep a connection's order, stalls, and the
// timeouts that break a connection.
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "net_loopback.h"

namespace {

const uint64_t MS = 1000000ULL;
const uint64_t SECOND = 1000000000ULL;

// One endpoint and what it heard, with the time it heard it.
struct End {
    NetTransport t;
    NetEndpoint *ep = nullptr;
    int peer = -1; // of the connection it made, or the last it heard of
    struct Heard {
        uint64_t at;
        NetEvent ev;
    };
    std::vector<Heard> heard;

    void poll(uint64_t now)
    {
        NetEvent ev;
        while (ep && t.poll(ep, 0, &ev)) {
            if (ev.kind == NET_EVENT_CONNECTED)
                peer = ev.peer;
            heard.push_back({now, ev});
        }
    }
    std::vector<Heard> of_kind(int kind) const
    {
        std::vector<Heard> h;
        for (const Heard &e : heard)
            if (e.ev.kind == kind)
                h.push_back(e);
        return h;
    }
    void send(uint32_t number)
    {
        t.send(ep, peer, std::vector<unsigned char>{(unsigned char)number,
                                                    (unsigned char)(number >> 8)});
    }
};

uint32_t number_of(const NetEvent &ev)
{
    return ev.data[0] | ev.data[1] << 8;
}

// A network with a listening end (the server) and a connecting one (the
// client), each at a site of its own, stepped 0.1 ms at a time.
struct Net {
    LoopbackNet *net = loopback_create();
    uint64_t now = 0;
    End server, client;

    Net(const LoopbackDistance &server_at, const LoopbackDistance &client_at, uint64_t latency = 0)
    {
        loopback_set_latency(net, latency);
        server.t = loopback_site_transport(loopback_add_site(net, server_at));
        client.t = loopback_site_transport(loopback_add_site(net, client_at));
        int port;
        server.ep = server.t.listen(server.t.context, 0, 4, &port);
        client.ep = client.t.connect(client.t.context, "127.0.0.1", port, &client.peer);
    }
    ~Net() { loopback_destroy(net); }

    void run(uint64_t ns)
    {
        for (uint64_t end = now + ns; now < end;) {
            now += MS / 10;
            loopback_set_time(net, now);
            server.poll(now);
            client.poll(now);
        }
    }
    // Runs until both ends heard of the connection.
    void connect(void)
    {
        for (int i = 0; i < 100000 && client.of_kind(NET_EVENT_CONNECTED).empty(); i++)
            run(MS / 10);
        ASSERT_EQ(server.of_kind(NET_EVENT_CONNECTED).size(), 1u);
        ASSERT_EQ(client.of_kind(NET_EVENT_CONNECTED).size(), 1u);
    }
};

LoopbackDistance away(uint64_t out_ms, uint64_t in_ms, uint64_t jitter_ms = 0, double loss = 0)
{
    return {out_ms * MS, in_ms * MS, jitter_ms * MS, loss};
}

// Each way takes the network's latency, the sender's way out and the
// receiver's way in: the connection as much as its packets and goodbye.
TEST(NetLoopback, EachWayTakesTheLatencyAndBothSitesDelays)
{
    struct Case {
        LoopbackDistance server, client;
        uint64_t latency_ms;
        uint64_t to_server_ms, to_client_ms;
    } cases[] = {
        {away(0, 0), away(0, 0), 1, 1, 1},
        {away(0, 0), away(50, 50), 0, 50, 50},
        {away(3, 7), away(40, 10), 1, 48, 14},
        {away(25, 25), away(100, 100), 0, 125, 125},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.to_server_ms) + " ms up, " + std::to_string(c.to_client_ms) +
                     " ms down");
        Net n(c.server, c.client, c.latency_ms * MS);
        n.connect();
        EXPECT_EQ(n.server.heard[0].at, c.to_server_ms * MS);
        EXPECT_EQ(n.client.heard[0].at, (c.to_server_ms + c.to_client_ms) * MS);
        uint64_t sent = n.now;
        n.client.send(1);
        n.server.send(2);
        n.server.t.disconnect(n.server.ep, n.server.peer, 0);
        n.run(400 * MS);
        std::vector<End::Heard> up = n.server.heard, down = n.client.heard;
        ASSERT_EQ(up.size(), 3u);
        ASSERT_EQ(down.size(), 3u);
        EXPECT_EQ(up[1].at - sent, c.to_server_ms * MS);
        EXPECT_EQ(down[1].at - sent, c.to_client_ms * MS);
        EXPECT_EQ(down[2].ev.kind, NET_EVENT_DISCONNECTED) << "the goodbye behind the packet";
        EXPECT_EQ(down[2].ev.gone, NET_GONE_GOODBYE);
        EXPECT_EQ(up[2].ev.kind, NET_EVENT_DISCONNECTED);
        EXPECT_EQ(up[2].at - sent, (c.to_client_ms + c.to_server_ms) * MS)
            << "the end that said goodbye hears of it a round trip later";
    }
}

// A site moved delays the packets sent from then on; a packet on the way
// keeps its delay, and the one behind it waits for it.
TEST(NetLoopback, AMovedSiteDelaysThePacketsSentFromThenOn)
{
    LoopbackNet *net = loopback_create();
    loopback_set_latency(net, 0);
    LoopbackSite *far = loopback_add_site(net, away(80, 80));
    End server, client;
    server.t = loopback_transport(net);
    client.t = loopback_site_transport(far);
    int port;
    server.ep = server.t.listen(server.t.context, 0, 4, &port);
    client.ep = client.t.connect(client.t.context, "127.0.0.1", port, &client.peer);
    uint64_t now = 0;
    auto run_to = [&](uint64_t end) {
        for (; now < end; loopback_set_time(net, now), server.poll(now))
            now += MS;
    };
    run_to(170 * MS);
    client.send(1);
    loopback_set_site_distance(far, away(10, 10));
    client.send(2);
    run_to(300 * MS);
    client.send(3);
    run_to(400 * MS);
    std::vector<End::Heard> got = server.of_kind(NET_EVENT_RECEIVED);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].at, 250 * MS);
    EXPECT_EQ(got[1].at, 250 * MS) << "not before the packet ahead of it";
    EXPECT_EQ(number_of(got[1].ev), 2u);
    EXPECT_EQ(got[2].at, 310 * MS);
    loopback_destroy(net);
}

// What one end sent over a run, and when the other got it: every packet once
// and in order; the delays each one took.
std::vector<uint64_t> delays_of_a_stream(Net &n, int packets, uint64_t every)
{
    n.connect();
    std::vector<uint64_t> sent_at;
    for (int i = 0; i < packets; i++) {
        sent_at.push_back(n.now);
        n.client.send((uint32_t)i);
        n.run(every);
    }
    n.run(5 * SECOND);
    std::vector<End::Heard> got = n.server.of_kind(NET_EVENT_RECEIVED);
    std::vector<uint64_t> delays;
    EXPECT_EQ(got.size(), (size_t)packets);
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(number_of(got[i].ev), i) << "in order, none lost";
        delays.push_back(got[i].at - sent_at[number_of(got[i].ev)]);
    }
    return delays;
}

// Jitter spreads the delays within the sum of both sites' jitter, yet no
// packet overtakes one sent before it; the same seed gives the same run.
TEST(NetLoopback, JitterSpreadsTheDelaysButKeepsTheOrder)
{
    std::vector<uint64_t> runs[3];
    for (int run = 0; run < 3; run++) {
        Net n(away(0, 0, 5), away(50, 50, 15));
        loopback_set_seed(n.net, run == 2 ? 7 : 1);
        runs[run] = delays_of_a_stream(n, 500, MS);
        ASSERT_EQ(runs[run].size(), 500u);
        uint64_t lo = ~0ULL, hi = 0;
        for (uint64_t d : runs[run]) {
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        EXPECT_GE(lo, 30 * MS);
        EXPECT_LE(hi, 70 * MS + MS / 10);
        EXPECT_GT(hi - lo, 20 * MS) << "the delays spread";
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0], runs[2]);
}

// A lost packet comes a resend later, two round trips on, or as many more
// as it is lost again; the packets behind it wait for it.
TEST(NetLoopback, LostPacketsAreSentAgainTwoRoundTripsLater)
{
    // 20 ms each way: a round trip of 40 ms, a resend 80 ms on; a packet
    // is lost with a chance of 1 - 0.8 * 0.8 = 36 %.
    Net n(away(0, 0, 0, 0.2), away(20, 20, 0, 0.2));
    std::vector<uint64_t> delays = delays_of_a_stream(n, 200, SECOND);
    ASSERT_EQ(delays.size(), 200u);
    int resent = 0;
    for (uint64_t d : delays) {
        EXPECT_EQ((d - 20 * MS) % (80 * MS), 0u) << d;
        resent += d > 20 * MS;
    }
    EXPECT_GT(resent, 45);
    EXPECT_LT(resent, 100);

    Net close_by(away(0, 0, 0, 0.3), away(5, 5));
    std::vector<uint64_t> stream = delays_of_a_stream(close_by, 300, MS);
    EXPECT_EQ(stream.size(), 300u) << "a busy stream loses nothing either";
}

// A stalled connection delivers nothing either way for the stall; then
// everything held arrives at once and in order. Beyond the timeout it
// breaks instead, and both ends hear nothing of what was held.
TEST(NetLoopback, AStallHoldsEverythingUntilItEndsOrBreaksTheConnection)
{
    struct Case {
        uint64_t stall;
        bool whole_endpoint;
        bool breaks;
    } cases[] = {
        {2 * SECOND, false, false},
        {2 * SECOND, true, false},
        {4900 * MS, false, false},
        {7 * SECOND, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.stall / MS) + " ms");
        Net n(away(0, 0), away(30, 30, 5));
        n.connect();
        for (int i = 0; i < 10; i++) {
            n.client.send((uint32_t)i);
            n.server.send((uint32_t)i);
        }
        n.run(10 * MS);
        uint64_t from = n.now;
        if (c.whole_endpoint)
            loopback_stall(n.client.ep, c.stall);
        else
            loopback_stall_connection(n.client.ep, n.client.peer, c.stall);
        for (int i = 10; i < 20; i++) {
            n.client.send((uint32_t)i);
            n.server.send((uint32_t)i);
            n.run(100 * MS);
        }
        n.run(c.stall + SECOND);
        for (End *e : {&n.server, &n.client}) {
            std::vector<End::Heard> got = e->of_kind(NET_EVENT_RECEIVED);
            std::vector<End::Heard> gone = e->of_kind(NET_EVENT_DISCONNECTED);
            if (c.breaks) {
                EXPECT_TRUE(got.empty());
                ASSERT_EQ(gone.size(), 1u);
                EXPECT_EQ(gone[0].ev.gone, NET_GONE_LOST);
                EXPECT_GT(gone[0].at, from + 5 * SECOND);
                EXPECT_LE(gone[0].at, from + 5 * SECOND + MS);
                continue;
            }
            EXPECT_TRUE(gone.empty());
            ASSERT_EQ(got.size(), 20u);
            for (size_t i = 0; i < got.size(); i++) {
                EXPECT_EQ(number_of(got[i].ev), i);
                EXPECT_EQ(got[i].at, from + c.stall) << "held, then at once: " << i;
            }
        }
    }
}

// A connection breaks when one end stops polling for the timeout; one to a
// port nobody listens on fails after it.
TEST(NetLoopback, SilenceBeyondTheTimeoutBreaksAConnection)
{
    Net n(away(0, 0), away(50, 50));
    loopback_set_timeout(n.net, 2 * SECOND);
    n.connect();
    End nowhere;
    nowhere.t = n.client.t;
    nowhere.ep = nowhere.t.connect(nowhere.t.context, "127.0.0.1", 9, &nowhere.peer);
    uint64_t frozen_at = n.now;
    for (uint64_t end = n.now + 3 * SECOND; n.now < end;) {
        n.now += MS;
        loopback_set_time(n.net, n.now);
        n.server.poll(n.now);
        nowhere.poll(n.now);
    }
    std::vector<End::Heard> gone = n.server.of_kind(NET_EVENT_DISCONNECTED);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].ev.gone, NET_GONE_LOST);
    EXPECT_EQ(gone[0].at, frozen_at + 2 * SECOND + MS);
    ASSERT_EQ(nowhere.heard.size(), 1u);
    EXPECT_EQ(nowhere.heard[0].ev.kind, NET_EVENT_DISCONNECTED);
    EXPECT_EQ(nowhere.heard[0].at, frozen_at + 2 * SECOND);
    n.client.poll(n.now);
    ASSERT_EQ(n.client.of_kind(NET_EVENT_DISCONNECTED).size(), 1u) << "the frozen end hears it too";
}

} // namespace
