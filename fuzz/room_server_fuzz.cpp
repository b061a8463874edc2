// The room server's rooms on whatever connections send: the input is a run
// of events from up to eight connections - one arrives, sends a packet,
// enters the room opened last (a code the input cannot know), goes (in
// order or lost), or time passes - fed to the lobby as the server would.
// Nothing may crash, and nothing may be sent to a connection that is not
// there.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "lobby.h"
#include "net_protocol.h"

static std::set<int> open_conns;
static std::string last_code;

static void fuzz_send(int conn, const std::vector<unsigned char> &packet)
{
    if (!open_conns.count(conn))
        abort();
    NetMessage m;
    std::string fault;
    if (!net_decode(packet.data(), packet.size(), &m, &fault))
        abort();
    if (m.type == NET_ROOM)
        last_code = m.room;
}

// A hello without data files, then the room of the last code.
static void enter_last_room(int conn, uint64_t now)
{
    NetMessage hello = NetMessage(), enter = NetMessage();
    hello.type = NET_HELLO;
    hello.version = NET_PROTOCOL_VERSION;
    enter.type = NET_ENTER;
    enter.room = last_code;
    for (const NetMessage &m : {hello, enter}) {
        std::vector<unsigned char> packet;
        net_encode(m, &packet);
        lobby_received(conn, packet.data(), packet.size(), now);
    }
}

static void fuzz_close(int conn, const std::string &)
{
    if (!open_conns.count(conn))
        abort();
}

static void fuzz_log(const std::string &)
{
}

static int fuzz_window_full(int conn)
{
    if (!open_conns.count(conn))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ServerLimits limits = {4, 6, 8, 8192, 1000, 65536, 4096, 30, 3, 20, 3, 60, 1 << 20};
    lobby_start(limits, {fuzz_send, fuzz_close, fuzz_log, fuzz_log, fuzz_window_full});
    open_conns.clear();
    last_code = "222222";
    uint64_t now = 1000000000ULL;
    size_t at = 0;
    while (at < size) {
        uint8_t op = data[at++];
        int conn = op & 7;
        switch (op >> 3 & 7) {
        case 0:
            if (open_conns.insert(conn).second)
                lobby_connected(conn, "127.0.0." + std::to_string(conn % 3) + ":1", now);
            break;
        case 1: {
            size_t n = at + 1 < size ? (size_t)(data[at] | data[at + 1] << 8) : 0;
            at = at + 1 < size ? at + 2 : size;
            n = n > size - at ? size - at : n;
            if (open_conns.count(conn))
                lobby_received(conn, data + at, n, now);
            at += n;
            break;
        }
        case 2:
            if (open_conns.erase(conn))
                lobby_disconnected(conn, op >> 6 & 1, now);
            break;
        case 3:
            now += (uint64_t)(op >> 6) * 1500000000ULL + 20000000ULL;
            lobby_tick(now);
            break;
        case 4:
            if (open_conns.count(conn))
                enter_last_room(conn, now);
            break;
        case 5:
            if (open_conns.count(conn))
                lobby_writable(conn, now);
            break;
        }
    }
    lobby_stop(now);
    return 0;
}
