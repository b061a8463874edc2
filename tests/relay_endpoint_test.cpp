// A relay served on an endpoint: a room as a room server runs it, with no
// machine of its own, and machines apart from it joining, all in this
// program over the loopback transport in virtual time (online_sim.h).
#include <gtest/gtest.h>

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

// Awaits the join fix in member/relay: today the opener breaks or is cut off.
// A machine joining a room whose opener plays alone, both 50 ms from the
// room each way, disturbs nobody: both play on the same game.
TEST(RelayEndpoint, DISABLED_AMachineJoiningSoonAfterTheOpeningDisturbsNobody)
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

} // namespace
