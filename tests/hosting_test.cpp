// The hosting machine with machines joining it, all in this program over
// the loopback transport in virtual time (online_sim.h): the game every
// machine gets, the pace of a slow network, a machine that vanishes, and
// visitors and strangers by the thousand.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>

#include "online_sim.h"

using namespace sim;

namespace {

// A session held for three machines: the second joins and plays before the
// third joins, so that each gets the machine number of its place. False
// when the second is not playing within a second.
bool join_three(Net &net, Machine &host, Machine &second, Machine &third)
{
    int port = net.host(host, 3);
    net.join(second, port);
    if (!net.run_until([&] { return second.playing(); }, SECOND))
        return false;
    net.join(third, port);
    return true;
}

// Every machine of a session, given its own keys, gets every machine's
// bytes delay retraces later in the order of the machine numbers: the game
// of one machine given all their keys.
TEST(Hosting, MachinesGetTheBytesOfOneMachineGivenAllTheirKeysDelayed)
{
    Net net;
    Machine host("host"), second("second"), third("third");
    ASSERT_TRUE(join_three(net, host, second, third));
    type_keys(host, 0x1E, 20, 500);
    type_keys(second, 0x25, 30, 500);
    type_keys(third, 0x2C, 40, 500);
    ASSERT_TRUE(net.run_until([&] { return third.retrace > 600 && host.retrace > 600; }, 20 * SECOND));
    EXPECT_EQ(second.member()->machine, 1);
    EXPECT_EQ(third.member()->machine, 2);
    std::map<uint64_t, Bytes> expected = merged({&host, &second, &third}, 600);
    for (Machine *m : {&host, &second, &third}) {
        EXPECT_EQ(delivered_before(*m, 600), expected) << m->name;
        EXPECT_TRUE(m->err.empty()) << m->name << ": " << m->err[0];
    }
    EXPECT_EQ(host.out, (std::vector<std::string>{"machine 2 joined from 127.0.0.1:40001",
                                                  "machine 3 joined from 127.0.0.1:40002"}));
    EXPECT_EQ(second.out, (std::vector<std::string>{"joined 127.0.0.1:40000 as machine 2",
                                                    "machine 3 joined"}));
}

// Over a slow network the machines wait for each other and play the same
// game. The bytes a machine hands in as a retrace begins count six
// retraces on, so seven retraces can pass while they travel one way to
// the other machine: the pace is 70 retraces a second up to 100 ms each
// way, seven retraces per latency beyond.
TEST(Hosting, ASlowNetworkSlowsTheGameButLeavesItTheSame)
{
    struct Case {
        uint64_t latency_ms;
        double low, high; // retraces a second
    } cases[] = {{50, 68, 71}, {150, 44, 47.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.latency_ms) + " ms each way");
        Net net;
        loopback_set_latency(net.loop, c.latency_ms * MS);
        Machine host("host"), slow("slow");
        int port = net.host(host, 2);
        net.join(slow, port);
        type_keys(host, 0x1E, 20, 1000);
        type_keys(slow, 0x25, 30, 1000);
        ASSERT_TRUE(net.run_until([&] { return slow.retrace > 200; }, 60 * SECOND));
        uint64_t from = net.now, start = slow.retrace;
        ASSERT_TRUE(net.run_until([&] { return slow.retrace > start + 700; }, 60 * SECOND));
        double pace = 700.0 * SECOND / (double)(net.now - from);
        printf("%llu ms each way: %.1f retraces a second\n", (unsigned long long)c.latency_ms, pace);
        EXPECT_GE(pace, c.low);
        EXPECT_LE(pace, c.high);
        std::map<uint64_t, Bytes> expected = merged({&host, &slow}, 900);
        EXPECT_EQ(delivered_before(host, 900), expected);
        EXPECT_EQ(delivered_before(slow, 900), expected);
    }
}

// A machine that vanishes holding a key is waited for, with its number
// said, for thirty seconds; then it leaves, its key is released there on
// every machine, and the others play on.
TEST(Hosting, AMachineThatVanishesIsWaitedForThirtySecondsThenItsKeysAreReleased)
{
    Net net;
    Machine host("host"), other("other"), vanishing("vanishing");
    ASSERT_TRUE(join_three(net, host, other, vanishing));
    vanishing.keys[50] = {0x1F}; // S, held
    type_keys(host, 0x1E, 20, 2000);
    ASSERT_TRUE(net.run_until([&] { return vanishing.retrace > 100; }, 5 * SECOND));
    vanishing.frozen = 1;
    uint64_t frozen_at = net.now;
    ASSERT_TRUE(net.run_until([&] { return host.said("machine 3 left"); }, 60 * SECOND));
    double waited = (double)(net.now - frozen_at) / SECOND;
    EXPECT_GE(waited, 30.0);
    EXPECT_LE(waited, 36.0);
    EXPECT_EQ(host.said("machine 3 lost its connection; its place is kept for 30 s"), 1)
        << testing::PrintToString(host.out);
    EXPECT_EQ(host.said("machine 3 did not come back in time"), 1);
    ASSERT_TRUE(net.run_until([&] { return other.said("machine 3 left"); }, SECOND));
    uint64_t stuck_at = other.retrace;
    ASSERT_TRUE(net.run_until([&] { return other.retrace > stuck_at + 300; }, 10 * SECOND));
    // The release of S where machine 3's bytes end.
    uint64_t released = 0;
    for (auto &d : other.delivered)
        if (d.second == Bytes{0x9F})
            released = d.first;
    EXPECT_LE(released, stuck_at);
    EXPECT_GE(released + 1, stuck_at);
    uint64_t upto = std::min(host.retrace, other.retrace);
    EXPECT_EQ(delivered_before(host, upto), delivered_before(other, upto));
}

// Thousands of visitors join and leave before two machines join a game
// held for three: each machine knows its own stay, the game starts, and a
// joining machine is sent no more than if nobody had come before.
TEST(Hosting, VisitorsByTheThousandCostTheNextMachineNothing)
{
    for (int visitors : {0, 5000}) {
        SCOPED_TRACE(std::to_string(visitors) + " visitors");
        Net net;
        Machine host("host"), second("second"), third("third");
        int port = net.host(host, 3);
        std::vector<Raw> visits(visitors);
        for (Raw &v : visits) {
            net.connect(v, port);
            ASSERT_TRUE(net.run_until([&] { return v.connected; }, SECOND));
            v.send(hello());
            ASSERT_TRUE(net.run_until([&] { return v.got(NET_WELCOME); }, SECOND));
            v.leave();
        }
        uint64_t before = net.now, sent_before, received;
        host_traffic(&host.host, &sent_before, &received);
        net.join(second, port);
        net.join(third, port);
        ASSERT_TRUE(net.run_until([&] {
            return host.retrace > 1 && second.member()->synced && third.member()->synced;
        }, 10 * SECOND));
        uint64_t received_at_start[2];
        for (Machine *m : {&second, &third}) {
            uint64_t sent;
            guest_traffic(&m->guest, &sent, &received_at_start[m == &third]);
        }
        printf("%d visitors: the game starts %.3f s after two machines came; the host sent "
               "%llu bytes to the visitors; the machines got %llu and %llu bytes to start\n",
               visitors, (double)(net.now - before) / SECOND, (unsigned long long)sent_before,
               (unsigned long long)received_at_start[0], (unsigned long long)received_at_start[1]);
        EXPECT_LT(net.now - before, SECOND / 10);
        for (uint64_t got : received_at_start)
            EXPECT_LT(got, 400u) << "the welcome and three stays";
        ASSERT_TRUE(net.run_until([&] { return third.retrace > 300 && second.retrace > 300; },
                                  10 * SECOND));
        std::vector<int> numbers = {second.member()->machine, third.member()->machine};
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
        for (Machine *m : {&second, &third}) {
            EXPECT_EQ(m->said("waiting for"), 0) << m->name;
            EXPECT_EQ(m->said("machine 2 left") + m->said("machine 3 left"), 0) << m->name;
        }
        EXPECT_EQ(delivered_before(second, 300), delivered_before(host, 300));
        EXPECT_EQ(delivered_before(third, 300), delivered_before(host, 300));
    }
}

// Two hundred connections that say nothing do not keep a machine out: it
// joins at once. The first lines about them are said, the rest summed up
// once the minute is over.
TEST(Hosting, StrangersThatSayNothingDoNotKeepAMachineOut)
{
    Net net;
    Machine host("host"), joining("joining");
    int port = net.host(host, 2);
    std::vector<Raw> strangers(200);
    for (Raw &s : strangers)
        net.connect(s, port);
    net.run(100 * MS);
    net.join(joining, port);
    ASSERT_TRUE(net.run_until([&] { return joining.playing(); }, SECOND));
    EXPECT_EQ(joining.member()->machine, 1);
    net.run(6 * SECOND);
    int open = 0;
    for (Raw &s : strangers)
        open += !s.closed;
    EXPECT_EQ(open, 0) << "every stranger cut off";
    ASSERT_EQ(host.err.size(), (size_t)RELAY_ENDPOINT_FAULTS_A_MINUTE);
    EXPECT_EQ(host.err[0].find("127.0.0.1:"), 0u) << host.err[0];
    net.run(60 * SECOND);
    ASSERT_EQ(host.err.size(), (size_t)RELAY_ENDPOINT_FAULTS_A_MINUTE + 1);
    // Those the transport took in (it has room for a few times the relay's
    // connections) were cut off by the relay.
    const std::string &sum = host.err.back();
    size_t more = std::stoul(sum);
    EXPECT_GT(more, 0u);
    EXPECT_LE(more + RELAY_ENDPOINT_FAULTS_A_MINUTE, strangers.size());
    EXPECT_EQ(sum, std::to_string(more) + " more refusals and faults of connections in the last "
                                          "minute, not shown one by one");
}

// While the start is held, the hosting machine shows how another machine
// joins and who is in; a joining machine says it waits for more machines,
// then for a machine by number once the game runs.
TEST(Hosting, AHeldStartSaysHowToJoinAndWhoIsIn)
{
    Net net;
    Machine host("host"), second("second"), third("third");
    int port = net.host(host, 3);
    EXPECT_EQ(host_hold_notice(&host.host, port, 3, {"192.168.1.23", "10.8.0.5"}),
              "Waiting for 2 more machines to join.\n\n"
              "On another machine:\n  kivo --join 192.168.1.23:" + std::to_string(port) + "\n\n"
              "This machine's addresses: 192.168.1.23, 10.8.0.5\n"
              "Its port: " + std::to_string(port) + " (UDP)\n\n"
              "In the game:\n  machine 1 (this machine)");
    net.join(second, port);
    ASSERT_TRUE(net.run_until([&] { return second.retrace > DELAY; }, SECOND));
    EXPECT_EQ(host_hold_notice(&host.host, port, 3, {"192.168.1.23"}),
              "Waiting for 1 more machine to join.\n\n"
              "On another machine:\n  kivo --join 192.168.1.23:" + std::to_string(port) + "\n\n"
              "This machine's address: 192.168.1.23\n"
              "Its port: " + std::to_string(port) + " (UDP)\n\n"
              "In the game:\n  machine 1 (this machine)\n  machine 2 from 127.0.0.1:40001");
    EXPECT_EQ(member_waiting_for(second.member(), second.retrace), "1 more machine");
    net.join(third, port);
    ASSERT_TRUE(net.run_until([&] { return second.retrace > 100; }, 3 * SECOND));
    third.frozen = 1;
    net.run(2 * SECOND);
    EXPECT_EQ(member_waiting_for(second.member(), second.retrace), "machine 3")
        << "the hosting machine's bytes came without machine 3's after a second";
}

} // namespace
