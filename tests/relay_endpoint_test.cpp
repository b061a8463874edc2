// A relay served on an endpoint: a room as a room server runs it, with no
// machine of its own, and machines apart from it joining, all in this
// program over the loopback transport in virtual time (online_sim.h).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>

#include "online_sim.h"

using namespace sim;

namespace {

LoopbackDistance each_way(uint64_t ms, uint64_t jitter_ms = 0, double loss = 0)
{
    return {ms * MS, ms * MS, jitter_ms * MS, loss};
}

// The machine that opens a room (held for `players`) and one that joins
// `after` it plays, both at distance; false when the opener does not play
// within two seconds.
bool open_and_join(Net &net, Room &room, Machine &opener, Machine &joiner, int players,
                   const LoopbackDistance &distance, uint64_t after)
{
    net.place(opener, distance);
    net.place(joiner, distance);
    int port = net.room(room, players);
    net.open(opener, room, port);
    if (!net.run_until([&] { return opener.playing(); }, 2 * SECOND))
        return false;
    net.run(after);
    net.join(joiner, port);
    type_keys(opener, 0x1E, 20, 2000);
    type_keys(joiner, 0x25, 30, 2000);
    return true;
}

// Plays until both machines are past retrace `upto` or one ends; then
// every delivery before it is the game of one machine given both machines'
// keys, and nobody said a fault.
void expect_one_game(Net &net, Room &room, Machine &opener, Machine &joiner, uint64_t upto)
{
    net.run_until([&] {
        return (opener.retrace > upto && joiner.retrace > upto) || opener.ended() || joiner.ended();
    }, 60 * SECOND);
    ASSERT_FALSE(opener.ended()) << opener.guest.reason;
    ASSERT_FALSE(joiner.ended()) << joiner.guest.reason;
    ASSERT_GT(opener.retrace, upto);
    ASSERT_GT(joiner.retrace, upto);
    EXPECT_EQ(opener.member()->machine, 0);
    EXPECT_EQ(joiner.member()->machine, 1);
    std::map<uint64_t, Bytes> expected = merged({&opener, &joiner}, upto);
    EXPECT_GT(expected.size(), 20u);
    EXPECT_EQ(delivered_before(opener, upto), expected);
    EXPECT_EQ(delivered_before(joiner, upto), expected);
    for (const std::vector<std::string> *err : {&opener.err, &joiner.err, &room.err})
        EXPECT_TRUE(err->empty()) << testing::PrintToString(*err);
    EXPECT_EQ(joiner.said("machine 1 left"), 0);
}

// Machines apart from the room's server, with jitter and losses each way,
// play one game in a room held for two.
TEST(RelayEndpoint, MachinesApartPlayOneGameInARoom)
{
    struct Case {
        uint64_t ms, jitter_ms;
        double loss;
    } cases[] = {{0, 0, 0}, {25, 10, 0}, {50, 10, 0.01}, {100, 10, 0.01}, {150, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms each way, +-" + std::to_string(c.jitter_ms) +
                     " ms, " + std::to_string(c.loss * 100) + " % lost");
        Net net;
        Room room;
        Machine opener("opener"), joiner("joiner");
        ASSERT_TRUE(open_and_join(net, room, opener, joiner, 2,
                                  each_way(c.ms, c.jitter_ms, c.loss), 0));
        expect_one_game(net, room, opener, joiner, 1000);
        EXPECT_EQ(room.out, (std::vector<std::string>{"machine 1 joined from 127.0.0.1:40001",
                                                      "machine 2 joined from 127.0.0.1:40002"}));
    }
}

// A machine joining a room whose opener plays alone, both 50 ms from the
// room each way, disturbs nobody: both play on the same game.
TEST(RelayEndpoint, AMachineJoiningSoonAfterTheOpeningDisturbsNobody)
{
    for (uint64_t after_ms : {100, 500, 1000}) {
        SCOPED_TRACE("joined " + std::to_string(after_ms) + " ms after the opening");
        Net net;
        Room room;
        Machine opener("opener"), joiner("joiner");
        ASSERT_TRUE(open_and_join(net, room, opener, joiner, 1, each_way(50), after_ms * MS));
        expect_one_game(net, room, opener, joiner, 1000);
    }
}

// Retraces the machine runs in the next `ns` of the session.
double pace(Net &net, Machine &m, uint64_t ns)
{
    uint64_t from = m.retrace;
    net.run(ns);
    return (double)(m.retrace - from) * SECOND / (double)ns;
}

// The delay follows the distance: the round trip through the room in
// retraces (70 a second here), a little more with jitter, more with losses
// (a packet sent again holds up those behind it); the game keeps its pace,
// and it is the game of one machine given both machines' keys.
TEST(RelayEndpoint, TheDelayFollowsTheRoundTripAndThePaceHolds)
{
    struct Case {
        uint64_t ms, jitter_ms;
        double loss;
        int low, high; // the delay settled on
        double pace;   // retraces a second at least
    } cases[] = {{0, 0, 0, 1, 1, 69.5},      {10, 0, 0, 2, 2, 69.5},
                 {25, 10, 0, 4, 5, 69.5},    {50, 10, 0.01, 8, 20, 66},
                 {100, 10, 0, 15, 16, 69.5}, {150, 0, 0, 22, 22, 69.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms each way");
        Net net;
        net.fixed_delay = false;
        Room room;
        Machine opener("opener"), joiner("joiner");
        ASSERT_TRUE(open_and_join(net, room, opener, joiner, 2,
                                  each_way(c.ms, c.jitter_ms, c.loss), 0));
        net.run(8 * SECOND);
        EXPECT_GE(opener.member()->delay, c.low);
        EXPECT_LE(opener.member()->delay, c.high);
        EXPECT_EQ(joiner.member()->delay, opener.member()->delay);
        EXPECT_GT(pace(net, joiner, 10 * SECOND), c.pace);
        expect_one_game(net, room, opener, joiner, 1000);
    }
}

// Six machines at distances from 0 to 150 ms, each joining at a moment of
// its own while the others play, in a room and with a hosting machine:
// nobody's game is disturbed, and every machine plays the game of one
// machine given all their keys.
TEST(RelayEndpoint, SixMachinesJoiningAtRandomMomentsPlayOneGame)
{
    const uint64_t distances[] = {0, 25, 50, 100, 150, 50};
    for (int hosted : {0, 1})
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE((hosted ? "hosted, seed " : "room, seed ") + std::to_string(seed));
            srand(seed);
            Net net;
            net.fixed_delay = false;
            Room room;
            std::vector<std::unique_ptr<Machine>> machines;
            int port = 0;
            for (int i = 0; i < 6; i++) {
                machines.emplace_back(new Machine("machine " + std::to_string(i + 1)));
                Machine &m = *machines.back();
                net.place(m, each_way(distances[i], 10));
                type_keys(m, (unsigned char)(0x10 + i), 20 + 7 * (uint64_t)i, 3000);
                if (i > 0)
                    net.join(m, port);
                else if (hosted)
                    port = net.host(m);
                else
                    net.open(m, room, port = net.room(room, 1));
                net.run((uint64_t)(rand() % 3000) * MS);
            }
            ASSERT_TRUE(net.run_until([&] {
                for (auto &m : machines)
                    if (m->ended() || m->retrace <= 2500)
                        return false;
                return true;
            }, 120 * SECOND));
            std::vector<Machine *> all;
            for (auto &m : machines)
                all.push_back(m.get());
            std::map<uint64_t, Bytes> expected = merged(all, 2500);
            for (auto &m : machines) {
                EXPECT_EQ(delivered_before(*m, 2500), expected) << m->name;
                EXPECT_TRUE(m->err.empty()) << m->name << ": " << testing::PrintToString(m->err);
                EXPECT_EQ(m->said("machine 1 left"), 0) << m->name;
            }
            EXPECT_TRUE(room.err.empty()) << testing::PrintToString(room.err);
        }
}

} // namespace
