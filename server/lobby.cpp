// The rooms by code, and each connection's way into one.
#include "lobby.h"

#include <map>

#include "net_protocol.h"
#include "room.h"
#include "room_code.h"

// A connection has this long to say hello and name a room.
static const uint64_t CHOICE_WAIT_NS = 10000000000ULL;
// Wrong codes are counted per address, and across the server, over this
// long.
static const uint64_t WRONG_CODE_WINDOW_NS = 60000000000ULL;
// While the server takes more wrong codes than it may, an address that
// tried one this recently is refused without its code being looked at.
static const uint64_t GUESSER_NS = 600000000000ULL;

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
    uint64_t since; // the window counted began
    int count;
    uint64_t last;  // the latest wrong code
};

static ServerLimits limits;
static ServerOutput out;
static std::map<int, Visitor> visitors;
static std::map<std::string, Room *> rooms;
static std::map<std::string, WrongCodes> wrong_codes; // by address
static WrongCodes all_wrong_codes;
// Rooms open that an address opened, by address; each room's address.
static std::map<std::string, int> rooms_of_address;
static std::map<std::string, std::string> room_opener;

void lobby_start(const ServerLimits &l, const ServerOutput &o)
{
    limits = l;
    out = o;
    visitors.clear();
    rooms.clear();
    wrong_codes.clear();
    all_wrong_codes = WrongCodes();
    rooms_of_address.clear();
    room_opener.clear();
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
    std::string version = net_version_difference(msg.version, "the server");
    if (!version.empty()) {
        refuse(conn, v, version);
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
    std::string ip = net_address_ip(v->address);
    if (rooms_of_address[ip] >= limits.max_rooms_per_address) {
        refuse(conn, v,
               "too many rooms opened from this address: " +
                   std::to_string(rooms_of_address[ip]) + " are open");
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
    rooms_of_address[ip]++;
    room_opener[code] = ip;
    v->code = code;
    v->room = room;
    v->stage = STAGE_ROOM;
    room_enter(room, conn, v->address, v->hello, now_ns);
}

// Counts one more wrong code in a window of a minute.
static void count_in_window(WrongCodes *w, uint64_t now_ns)
{
    if (w->count == 0 || now_ns - w->since >= WRONG_CODE_WINDOW_NS) {
        w->since = now_ns;
        w->count = 0;
    }
    w->count++;
    w->last = now_ns;
}

static int window_full(const WrongCodes &w, int limit, uint64_t now_ns)
{
    return now_ns - w.since < WRONG_CODE_WINDOW_NS && w.count >= limit;
}

// Why the address may not try a code now, or "": it tried too many wrong
// ones of late, or the server takes too many and it tried one recently.
// Codes are not looked at for those, right or wrong, so that guessing
// cannot go faster than the limits.
static std::string guessing(const std::string &address, uint64_t now_ns)
{
    auto w = wrong_codes.find(net_address_ip(address));
    if (w == wrong_codes.end())
        return "";
    if (window_full(w->second, limits.max_wrong_codes, now_ns))
        return "too many wrong room codes from this address; try again in a minute";
    if (window_full(all_wrong_codes, limits.max_wrong_codes_all, now_ns) &&
        now_ns - w->second.last < GUESSER_NS)
        return "too many wrong room codes on this server; try again in a few minutes";
    return "";
}

static void count_wrong_code(const std::string &address, uint64_t now_ns)
{
    count_in_window(&wrong_codes[net_address_ip(address)], now_ns);
    count_in_window(&all_wrong_codes, now_ns);
}

static void enter_room(int conn, Visitor *v, const NetMessage &enter, uint64_t now_ns)
{
    std::string guesser = guessing(v->address, now_ns);
    if (!guesser.empty()) {
        refuse(conn, v, guesser);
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

// Ends the room: its opener's address may open another, and connections
// still in it are closed with the reason.
static std::map<std::string, Room *>::iterator end_room(std::map<std::string, Room *>::iterator r,
                                                         const std::string &why, uint64_t now_ns)
{
    for (auto &v : visitors)
        if (v.second.stage == STAGE_ROOM && v.second.room == r->second) {
            out.close(v.first, why);
            v.second.stage = STAGE_DONE;
        }
    auto opener = room_opener.find(r->first);
    if (opener != room_opener.end()) {
        if (--rooms_of_address[opener->second] <= 0)
            rooms_of_address.erase(opener->second);
        room_opener.erase(opener);
    }
    room_close(r->second, "ended: " + why, now_ns);
    return rooms.erase(r);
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
    if (!room_alive(r->second))
        end_room(r, "nobody is in it", now_ns);
}

void lobby_writable(int conn, uint64_t now_ns)
{
    auto found = visitors.find(conn);
    if (found != visitors.end() && found->second.stage == STAGE_ROOM)
        room_writable(found->second.room, conn, now_ns);
}

void lobby_tick(uint64_t now_ns)
{
    for (auto &v : visitors)
        if ((v.second.stage == STAGE_HELLO || v.second.stage == STAGE_CHOICE) &&
            now_ns - v.second.since > CHOICE_WAIT_NS)
            cut_off(v.first, &v.second, "it named no room in time");
    const uint64_t lone_ns = (uint64_t)limits.lone_room_seconds * 1000000000ULL;
    for (auto r = rooms.begin(); r != rooms.end();) {
        room_tick(r->second, now_ns);
        if (!room_alive(r->second))
            r = end_room(r, "nobody came back", now_ns);
        else if (room_alone_for(r->second, now_ns) >= lone_ns)
            r = end_room(r, "nobody joined the room in " + std::to_string(limits.lone_room_seconds) + " s",
                         now_ns);
        else
            ++r;
    }
    for (auto w = wrong_codes.begin(); w != wrong_codes.end();)
        w = now_ns - w->second.since >= WRONG_CODE_WINDOW_NS && now_ns - w->second.last >= GUESSER_NS
                ? wrong_codes.erase(w)
                : ++w;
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
    rooms_of_address.clear();
    room_opener.clear();
}
