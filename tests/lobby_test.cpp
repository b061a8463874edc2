// The room server's lobby in-process, in virtual time: connections from
// many addresses, which a test on 127.0.0.1 cannot have, guessing codes and
// holding rooms.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lobby.h"
#include "net_protocol.h"

namespace {

const uint64_t SECOND = 1000000000ULL;

// What the lobby said, per connection.
std::map<int, std::vector<NetMessage>> sent;
std::map<int, std::string> closed;
std::vector<std::string> log_lines;

void send(int conn, const std::vector<unsigned char> &packet)
{
    NetMessage m;
    std::string fault;
    ASSERT_EQ(net_decode(packet.data(), packet.size(), &m, &fault), 1) << fault;
    sent[conn].push_back(m);
}
void close_conn(int conn, const std::string &reason) { closed[conn] = reason; }
void log_line(const std::string &line) { log_lines.push_back(line); }
int never_full(int) { return 0; }

ServerLimits limits(void)
{
    ServerLimits l = ServerLimits();
    l.max_rooms = 1000;
    l.max_machines = NET_MAX_MACHINES;
    l.max_per_address = 24;
    l.max_message = 8192;
    l.max_messages_per_s = 1000;
    l.max_bytes_per_s = 65536;
    l.max_log = 1 << 20;
    l.idle_seconds = 30;
    l.max_wrong_codes = 10;
    l.max_wrong_codes_all = 60;
    l.max_rooms_per_address = 8;
    l.lone_room_seconds = 900;
    l.max_unsent = 1 << 20;
    return l;
}

struct Lobby : ::testing::Test {
    uint64_t now = SECOND;
    int last_conn = 0;

    // Starts the lobby afresh: the rooms of a former start end first.
    void start(const ServerLimits &l)
    {
        lobby_stop(now);
        sent.clear();
        closed.clear();
        log_lines.clear();
        lobby_start(l, {send, close_conn, log_line, log_line, never_full});
    }
    void SetUp() override { start(limits()); }
    void TearDown() override { lobby_stop(now); }

    void say(int conn, const NetMessage &m)
    {
        std::vector<unsigned char> packet;
        net_encode(m, &packet);
        lobby_received(conn, packet.data(), packet.size(), now);
    }
    // A new connection from ip that says hello and then msg; its number.
    int visit(const std::string &ip, const NetMessage &msg)
    {
        int conn = ++last_conn;
        lobby_connected(conn, ip + ":4000", now);
        NetMessage hello = NetMessage();
        hello.type = NET_HELLO;
        hello.version = NET_PROTOCOL_VERSION;
        say(conn, hello);
        say(conn, msg);
        return conn;
    }
    // The first answer to conn: its type, and the reason of a refusal.
    std::pair<int, std::string> answer(int conn)
    {
        if (sent[conn].empty())
            return {0, ""};
        return {sent[conn][0].type, sent[conn][0].reason};
    }
    std::string open_room(const std::string &ip, int *conn = nullptr)
    {
        NetMessage create = NetMessage();
        create.type = NET_CREATE;
        create.delay = 6;
        create.players = 1;
        int c = visit(ip, create);
        if (conn)
            *conn = c;
        return answer(c).first == NET_ROOM ? sent[c][0].room : "";
    }
    int enter(const std::string &ip, const std::string &code)
    {
        NetMessage m = NetMessage();
        m.type = NET_ENTER;
        m.room = code;
        return visit(ip, m);
    }
};

std::string ip_number(int i)
{
    return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

// Past the server's wrong codes a minute, an address that tried a wrong
// code lately is refused without its code being looked at; a code right the
// first time from another address still enters. Guessers from 400
// addresses, each trying as fast as it is let, have few codes looked at.
TEST_F(Lobby, WrongCodesAreLimitedAcrossTheServer)
{
    std::string code = open_room("192.168.1.1");
    ASSERT_TRUE(net_room_code_valid(code));
    const std::string on_server =
        "too many wrong room codes on this server; try again in a few minutes";
    for (int i = 0; i < 60; i++)
        EXPECT_EQ(answer(enter(ip_number(i), "222222")).second, "no such room");
    EXPECT_EQ(answer(enter(ip_number(0), code)).second, on_server)
        << "an address that guessed is not heard, right or wrong";
    EXPECT_EQ(answer(enter(ip_number(100), "222222")).second, "no such room");
    EXPECT_EQ(answer(enter(ip_number(101), code)).first, NET_WELCOME);
    EXPECT_EQ(answer(enter(ip_number(0), "333333")).second, on_server);

    // 400 addresses, each guessing once a second for ten minutes.
    start(limits());
    int looked_at = 0;
    for (int s = 0; s < 600; s++, now += SECOND) {
        for (int a = 0; a < 400; a++) {
            int conn = enter(ip_number(a), "222222");
            looked_at += answer(conn).second == "no such room";
            lobby_disconnected(conn, 0, now);
        }
        sent.clear();
        closed.clear();
        lobby_tick(now);
    }
    // Within the server's 60 a minute, and one an address after that.
    EXPECT_LE(looked_at, 60 * 10 + 400);
    printf("wrong codes looked at: %d in 600 s (%.2f a second) from 400 addresses\n", looked_at,
           looked_at / 600.0);
}

// One address opens no more rooms than its limit; a room nobody joined
// ends after its time, and the address may open another.
TEST_F(Lobby, RoomsOfOneAddressAndLoneRoomsAreLimited)
{
    ServerLimits l = limits();
    l.max_rooms_per_address = 2;
    l.lone_room_seconds = 60;
    start(l);
    int first;
    ASSERT_FALSE(open_room("10.0.0.1", &first).empty());
    std::string joined = open_room("10.0.0.1");
    ASSERT_FALSE(joined.empty());
    int third;
    EXPECT_EQ(open_room("10.0.0.1", &third), "");
    EXPECT_EQ(answer(third).second, "too many rooms opened from this address: 2 are open");
    EXPECT_FALSE(open_room("10.0.0.2").empty());
    EXPECT_EQ(answer(enter("10.0.0.3", joined)).first, NET_WELCOME);
    now += 61 * SECOND;
    lobby_tick(now);
    EXPECT_EQ(closed[first], "nobody joined the room in 60 s");
    EXPECT_EQ(lobby_status().rooms, 1) << "the room another machine joined lives on";
    EXPECT_FALSE(open_room("10.0.0.1").empty());
}

} // namespace
