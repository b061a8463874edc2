// A joining machine's connection to the hosting machine, in this program
// over the loopback transport in virtual time (online_sim.h): no answer,
// stalls and broken connections mended, and the ends of a session.
#include <gtest/gtest.h>

#include "online_sim.h"

using namespace sim;

namespace {

// A machine that joins where nobody answers says so and ends.
TEST(Guest, JoiningWhereNobodyAnswersEndsWithTheReason)
{
    Net net;
    Machine joining("joining");
    net.join(joining, 7470);
    net.run(9 * SECOND);
    EXPECT_EQ(joining.guest.state, GUEST_JOINING);
    net.run(2 * SECOND);
    EXPECT_EQ(joining.guest.state, GUEST_ENDED);
    EXPECT_EQ(joining.guest.status, 1);
    EXPECT_EQ(joining.guest.reason, "cannot join 127.0.0.1:7470: no answer");
}

// A machine that stalls (a frozen process, a laptop's Wi-Fi) is waited for;
// once its connection broke it connects again by itself, keeps its number
// and its worms, and the game goes on the same everywhere. Longer than the
// hosting machine keeps its place, it is gone: it ends with status 4 and
// the others play on.
TEST(Guest, AStallIsWaitedForAndABrokenConnectionMended)
{
    struct Case {
        const char *what;
        uint64_t stall;
        bool broken_network; // the connection cut, the machine running
        bool back;
    } cases[] = {
        {"a stall of 3 s", 3 * SECOND, false, true},
        {"a stall of 25 s", 25 * SECOND, false, true},
        {"a network that went away", 2 * SECOND, true, true},
        {"a stall of 34 s", 34 * SECOND, false, true},
        {"a stall of 40 s", 40 * SECOND, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Net net;
        Machine host("host"), stalling("stalling");
        int port = net.host(host, 2);
        net.join(stalling, port);
        for (uint64_t r = 20; r < 5000; r += 40) {
            host.keys[r] = {0x1E};
            host.keys[r + 9] = {0x9E};
            stalling.keys[r + 20] = {0x25};
            stalling.keys[r + 29] = {0xA5};
        }
        ASSERT_TRUE(net.run_until([&] { return stalling.retrace > 300; }, 10 * SECOND));
        if (c.broken_network)
            loopback_break(stalling.guest.ep);
        else
            stalling.frozen = 1;
        net.run(c.stall);
        stalling.frozen = 0;
        uint64_t at = host.retrace;
        if (!c.back) {
            ASSERT_TRUE(net.run_until([&] { return stalling.ended(); }, 40 * SECOND));
            EXPECT_EQ(stalling.guest.status, STATUS_CONNECTION_BROKE);
            EXPECT_EQ(stalling.guest.reason,
                      "the hosting machine gave this machine's place away (its place in the "
                      "session is gone); the game ends");
            EXPECT_EQ(host.said("machine 2 did not come back in time"), 1);
            ASSERT_TRUE(net.run_until([&] { return host.retrace > at + 100; }, 5 * SECOND))
                << "the host plays on";
            continue;
        }
        ASSERT_TRUE(net.run_until([&] { return stalling.retrace > at + 300; }, 40 * SECOND));
        EXPECT_EQ(stalling.member()->machine, 1);
        int broke = c.stall > 5 * SECOND || c.broken_network;
        EXPECT_EQ(stalling.said("the connection to the hosting machine broke; connecting again"),
                  (int)c.broken_network);
        EXPECT_EQ(stalling.said("this machine was stopped for " +
                                std::to_string(c.stall / SECOND) + " s; connecting again"),
                  broke && !c.broken_network);
        EXPECT_EQ(stalling.said("back in the session as machine 2"), broke);
        EXPECT_EQ(host.said("machine 2 is back from"), broke);
        EXPECT_EQ(host.said("machine 2 left"), 0);
        uint64_t upto = std::min(host.retrace, stalling.retrace);
        std::map<uint64_t, Bytes> expected = merged({&host, &stalling}, upto);
        EXPECT_EQ(delivered_before(host, upto), expected);
        EXPECT_EQ(delivered_before(stalling, upto), expected);
    }
}

// When the hosting machine leaves, a joining machine plays what it has
// and ends with status 3.
TEST(Guest, WhenTheHostLeavesTheGameEndsWithStatus3)
{
    Net net;
    Machine host("host"), joining("joining");
    int port = net.host(host, 2);
    net.join(joining, port);
    ASSERT_TRUE(net.run_until([&] { return joining.retrace > 100; }, 5 * SECOND));
    host.close();
    net.machines.erase(net.machines.begin());
    uint64_t host_reached = host.retrace;
    ASSERT_TRUE(net.run_until([&] { return joining.ended(); }, SECOND));
    EXPECT_EQ(joining.guest.status, STATUS_HOST_LEFT);
    EXPECT_EQ(joining.guest.reason, "the hosting machine left; the game ends");
    EXPECT_GE(joining.retrace, host_reached) << "what was here was played";
}

} // namespace
