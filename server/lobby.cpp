// The rooms by code, and each connection's way into one.
#include "lobby.h"

#include <map>

#include "net_protocol.h"
#include "room.h"
#include "room_code.h"

// A connection has this long to say hello and name a room.
static const uint64_t CHOICE_WAIT_NS = 10000000000ULL;
// Wrong codes are counted per address over this long.
static const uint64_t WRONG_CODE_WINDOW_NS = 60000000000ULL;

enum Stage {
    STAGE_HELLO,  // waits for the hello
    STAGE_CHOICE, // waits for a room to open or enter
    STAGE_ROOM,   // in a room
    STAGE_DONE,   // refused or cut off: nothing more is heard from it
};

struct Visitor {
    std::string address;
    uint64_t since;
    int stage;
    NetMessage hello;
    std::string code; // its room's
    Room *room;       // in STAGE_ROOM
};

struct WrongCodes {
    uint64_t since;
    int count;
};

static ServerLimits limits;
static ServerOutput out;
static std::map<int, Visitor> visitors;
static std::map<std::string, Room *> rooms;
static std::map<std::string, WrongCodes> wrong_codes; // by address

void lobby_start(const ServerLimits &l, const ServerOutput &o)
{
    limits = l;
    out = o;
    visitors.clear();
    rooms.clear();
    wrong_codes.clear();
}

void lobby_connected(int conn, const std::string &address, uint64_t now_ns)
{
    visitors[conn] = {address, now_ns, STAGE_HELLO, NetMessage(), "", nullptr};
}

static void send_message(int conn, const NetMessage &msg)
{
    std::vector<unsigned char> packet;
    net_encode(msg, &packet);
    out.send(conn, packet);
}

// Closes the connection for a fault of its own.
static void cut_off(int conn, Visitor *v, const std::string &why)
{
    out.log_refusal("cut off " + v->address + ": " + why);
    out.close(conn, why);
    v->stage = STAGE_DONE;
}

// Says no to the machine in a message it can show, and closes.
static void refuse(int conn, Visitor *v, const std::string &why)
{
    NetMessage m = NetMessage();
    m.type = NET_REFUSE;
    m.reason = why.substr(0, NET_MAX_REASON);
    send_message(conn, m);
    out.log_refusal("refused " + v->address + ": " + why);
    out.close(conn, why);
    v->stage = STAGE_DONE;
}

static void take_hello(int conn, Visitor *v, const NetMessage &msg)
{
    if (msg.type != NET_HELLO) {
        cut_off(conn, v, "it did not say hello first");
        return;
    }
    if (msg.version != NET_PROTOCOL_VERSION) {
        refuse(conn, v,
               "protocol version " + std::to_string(msg.version) + " differs from the server's " +
                   std::to_string(NET_PROTOCOL_VERSION));
        return;
    }
    v->hello = msg;
    v->stage = STAGE_CHOICE;
}

static std::string unused_code(void)
{
    for (;;) {
        std::string code = room_code_new();
        if (code.empty() || !rooms.count(code))
            return code;
    }
}

static void open_room(int conn, Visitor *v, const NetMessage &create, uint64_t now_ns)
{
    if ((int)rooms.size() >= limits.max_rooms) {
        refuse(conn, v, "the server is full: " + std::to_string(rooms.size()) + " rooms are open");
        return;
    }
    std::string code = unused_code();
    if (code.empty()) {
        refuse(conn, v, "the server cannot make a room code");
        return;
    }
    NetMessage named = NetMessage();
    named.type = NET_ROOM;
    named.room = code;
    send_message(conn, named);
    out.log("room " + code + " created from " + v->address + " (delay " +
            std::to_string(create.delay) + ")");
    Room *room = room_open(code, v->hello, create, limits, out, now_ns);
    rooms[code] = room;
    v->code = code;
    v->room = room;
    v->stage = STAGE_ROOM;
    room_enter(room, conn, v->address, v->hello, now_ns);
}

// Nonzero when the address has tried too many wrong codes of late.
static int guessing(const std::string &address, uint64_t now_ns)
{
    auto w = wrong_codes.find(net_address_host(address));
    return w != wrong_codes.end() && now_ns - w->second.since < WRONG_CODE_WINDOW_NS &&
           w->second.count >= limits.max_wrong_codes;
}

static void count_wrong_code(const std::string &address, uint64_t now_ns)
{
    WrongCodes &w = wrong_codes[net_address_host(address)];
    if (w.count == 0 || now_ns - w.since >= WRONG_CODE_WINDOW_NS)
        w = {now_ns, 0};
    w.count++;
}

static void enter_room(int conn, Visitor *v, const NetMessage &enter, uint64_t now_ns)
{
    if (guessing(v->address, now_ns)) {
        refuse(conn, v, "too many wrong room codes from this address; try again in a minute");
        return;
    }
    auto r = rooms.find(enter.room);
    if (r == rooms.end()) {
        count_wrong_code(v->address, now_ns);
        refuse(conn, v, "no such room");
        return;
    }
    v->code = enter.room;
    v->room = r->second;
    v->stage = STAGE_ROOM;
    room_enter(r->second, conn, v->address, v->hello, now_ns);
}

static void take_choice(int conn, Visitor *v, const NetMessage &msg, uint64_t now_ns)
{
    if (msg.type == NET_CREATE)
        open_room(conn, v, msg, now_ns);
    else if (msg.type == NET_ENTER)
        enter_room(conn, v, msg, now_ns);
    else
        cut_off(conn, v, "it named no room to create or enter");
}

void lobby_received(int conn, const unsigned char *data, size_t size, uint64_t now_ns)
{
    auto found = visitors.find(conn);
    if (found == visitors.end() || found->second.stage == STAGE_DONE)
        return;
    Visitor *v = &found->second;
    NetMessage msg;
    std::string fault;
    if (!net_decode(data, size, &msg, &fault)) {
        cut_off(conn, v, "malformed message: " + fault);
        return;
    }
    switch (v->stage) {
    case STAGE_HELLO:
        take_hello(conn, v, msg);
        break;
    case STAGE_CHOICE:
        take_choice(conn, v, msg, now_ns);
        break;
    case STAGE_ROOM:
        room_received(v->room, conn, msg, now_ns);
        break;
    }
}

void lobby_disconnected(int conn, int lost, uint64_t now_ns)
{
    auto found = visitors.find(conn);
    if (found == visitors.end())
        return;
    std::string code = found->second.code;
    visitors.erase(found);
    auto r = rooms.find(code);
    if (r == rooms.end())
        return;
    room_left(r->second, conn, lost, now_ns);
    if (!room_alive(r->second)) {
        room_close(r->second, "ended: nobody is in it", now_ns);
        rooms.erase(r);
    }
}

void lobby_tick(uint64_t now_ns)
{
    for (auto &v : visitors)
        if ((v.second.stage == STAGE_HELLO || v.second.stage == STAGE_CHOICE) &&
            now_ns - v.second.since > CHOICE_WAIT_NS)
            cut_off(v.first, &v.second, "it named no room in time");
    for (auto r = rooms.begin(); r != rooms.end();) {
        room_tick(r->second, now_ns);
        if (room_alive(r->second)) {
            ++r;
            continue;
        }
        room_close(r->second, "ended: nobody came back", now_ns);
        r = rooms.erase(r);
    }
    for (auto w = wrong_codes.begin(); w != wrong_codes.end();)
        w = now_ns - w->second.since >= WRONG_CODE_WINDOW_NS ? wrong_codes.erase(w) : ++w;
}

LobbyStatus lobby_status(void)
{
    LobbyStatus s = {(int)rooms.size(), 0, (int)visitors.size()};
    for (auto &r : rooms)
        s.machines += room_machines(r.second);
    return s;
}

void lobby_stop(uint64_t now_ns)
{
    for (auto &r : rooms)
        room_close(r.second, "ended: the server is shutting down", now_ns);
    rooms.clear();
    visitors.clear();
}
