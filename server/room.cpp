// A room: the session's relay, and the limits a room keeps.
#include "room.h"

#include <set>

#include "random_bytes.h"
#include "relay.h"

// Allocated by room_open and freed by room_close alone. Conns holds every connection the lobby put
// in the room, refused ones included, until room_left takes it out.
struct Room {
    std::string code;
    Relay relay;
    ServerLimits limits;
    ServerOutput out;
    std::set<int> conns;
    uint64_t opened_ns;
    // Bytes the key presses sent to the room take in its log (as encoded).
    size_t log_bytes;
    // Once set, room_received drops every message, and room_left no longer lets a lost machine
    // keep its place.
    int full; // the log is full: everyone was sent away
};

// Each hook gets the Room as its context and passes what the relay asks for to the room's output.
static void relay_send(void *context, int conn, const std::vector<unsigned char> &packet)
{
    ((Room *)context)->out.send(conn, packet);
}

static void relay_disconnect(void *context, int conn, int)
{
    ((Room *)context)->out.close(conn, "the room closed the connection");
}

// The relay's news goes to the log; its faults (refusals, connections cut
// off, messages dropped) are the kind a machine can cause without limit.
static void relay_say(void *context, int fault, const std::string &line)
{
    Room *room = (Room *)context;
    (fault ? room->out.log_refusal : room->out.log)("room " + room->code + ": " + line);
}

static int relay_window_full(void *context, int conn)
{
    return ((Room *)context)->out.window_full(conn);
}

// The creator is not yet in the room: the lobby calls room_enter with the creator's connection
// right after this returns.
Room *room_open(const std::string &code, const NetMessage &hello, const NetMessage &create,
                const ServerLimits &limits, const ServerOutput &output, uint64_t now_ns)
{
    Room *room = new Room();
    room->code = code;
    room->limits = limits;
    room->out = output;
    room->opened_ns = now_ns;
    RelayStart start = {create.start,   create.delay,
                        create.players, hello.files,
                        "the machine that opened the room", create.delay_fixed,
                        "the room server"};
    RelayHooks hooks = {room, relay_send, relay_disconnect, relay_say, relay_secret,
                        relay_window_full};
    relay_init(&room->relay, start, hooks);
    return room;
}

// The refusal is sent before the close, so the machine can read and show the reason.
static void refuse(Room *room, int conn, const std::string &address, const std::string &why)
{
    NetMessage m = NetMessage();
    m.type = NET_REFUSE;
    m.reason = why;
    std::vector<unsigned char> packet;
    net_encode(m, &packet);
    room->out.send(conn, packet);
    room->out.close(conn, why);
    room->out.log_refusal("room " + room->code + ": refused " + address + ": " + why);
}

void room_enter(Room *room, int conn, const std::string &address, const NetMessage &hello,
                uint64_t now_ns)
{
    // The connection is inserted before the full check, so that a refused connection still keeps
    // the room alive until the lobby's room_left removes it.
    room->conns.insert(conn);
    int machines = room_machines(room);
    // A resuming machine takes back a place it already holds, so it may enter a full room: with
    // max_machines 6 and 6 places taken, a resume still goes through.
    if (!hello.resume && machines >= room->limits.max_machines) {
        refuse(room, conn, address,
               "the room is full: " + std::to_string(machines) + " machines play already");
        return;
    }
    relay_arrived(&room->relay, conn, address, now_ns);
    // The relay learns of the connection first and then gets its hello, as if that were its first
    // message.
    relay_received_message(&room->relay, conn, hello, now_ns);
}

// A room whose log would outgrow its limit sends everyone away: a machine
// joining later could not be given the game so far.
static void check_log(Room *room, const NetMessage &msg)
{
    // Only key presses are counted, and counting stops once the room is full.
    if (msg.type != NET_INPUT || room->full)
        return;
    // Each retrace counts as 3 bytes plus its key bytes: two retraces carrying 1 and 2 key bytes
    // add 4 + 5 = 9 bytes.
    for (const NetRetraceKeys &k : msg.keys)
        room->log_bytes += 3 + k.bytes.size();
    if (room->log_bytes <= room->limits.max_log)
        return;
    room->full = 1;
    std::string why = "the room's log is full (" + std::to_string(room->limits.max_log) +
                      " bytes of key presses); the game ends";
    room->out.log("room " + room->code + ": " + why);
    // The connections stay in conns until the lobby reports each one gone through room_left.
    for (int conn : room->conns)
        room->out.close(conn, why);
}

// Messages a machine in a room never sends: those the server alone sends,
// and those the lobby takes before a room.
static int unexpected_in_room(uint8_t type)
{
    switch (type) {
    case NET_HELLO:
    case NET_REFUSE:
    case NET_WELCOME:
    case NET_JOINED:
    case NET_LEFT:
    case NET_DESYNC:
    case NET_BUNDLE:
    case NET_RESUMED:
    case NET_CREATE:
    case NET_ENTER:
    case NET_ROOM:
        return 1;
    default:
        return 0;
    }
}

void room_received(Room *room, int conn, const NetMessage &msg, uint64_t now_ns)
{
    if (room->full)
        return;
    if (unexpected_in_room(msg.type)) {
        std::string why = "unexpected message of type " + std::to_string(msg.type);
        room->out.log_refusal("room " + room->code + ": cut off a connection: " + why);
        room->out.close(conn, why);
        return;
    }
    // The state is read before relaying, so the desync is logged only on the change to desynced,
    // and therefore once per room.
    int desynced = room->relay.desynced;
    relay_received_message(&room->relay, conn, msg, now_ns);
    if (!desynced && room->relay.desynced)
        room->out.log("room " + room->code + ": desync: the machines' screens differ at retrace " +
                      std::to_string(room->relay.desync_at) + " (" + room->relay.desync_who +
                      "); the game stops");
    // The check runs after relaying, so the message that overflows the log still reaches the other
    // machines.
    check_log(room, msg);
}

void room_writable(Room *room, int conn, uint64_t now_ns)
{
    relay_writable(&room->relay, conn, now_ns);
}

uint64_t room_alone_for(const Room *room, uint64_t now_ns)
{
    // Next_stay counts joins, as room_close logs it: the opener alone gives 1, and a second join
    // makes it 2, which stops the count.
    return room->relay.next_stay > 1 ? 0 : now_ns - room->opened_ns;
}

void room_left(Room *room, int conn, int lost, uint64_t now_ns)
{
    room->conns.erase(conn);
    // A full room holds no place for a lost machine, since a machine coming back could not be
    // given the game so far.
    relay_gone(&room->relay, conn, lost && !room->full, now_ns);
}

void room_tick(Room *room, uint64_t now_ns)
{
    relay_tick(&room->relay, now_ns);
}

int room_alive(const Room *room)
{
    return !room->conns.empty() || !room->relay.places.empty();
}

int room_machines(const Room *room)
{
    return (int)room->relay.places.size();
}

void room_close(Room *room, const std::string &why, uint64_t now_ns)
{
    // Whole minutes, rounded down: a room open for 119 s logs 1 min.
    uint64_t minutes = (now_ns - room->opened_ns) / 60000000000ULL;
    room->out.log("room " + room->code + " " + why + " after " + std::to_string(minutes) +
                  " min, " + std::to_string(room->relay.next_stay) + " join" +
                  (room->relay.next_stay == 1 ? "" : "s"));
    // The caller must drop every pointer to the room, as the lobby does by erasing it from its
    // map.
    delete room;
}
