// The hub of an online session: what the hosting machine does for the
// machines that play in its session, and what a room server does for each
// of its rooms.
//
// Machines connect to the relay; each says hello (its protocol version and
// the digests of its data files) and is welcomed with a machine number, the
// input delay, the session's start settings and the first retrace it runs
// live, or refused with the reason. From then on it sends its own key bytes
// (INPUT) and, every NET_DIGEST_EVERY retraces, a digest of its screen; the
// relay keeps the whole session's log - every machine's stay and bytes - and
// sends each machine the others' bytes, one message (BUNDLE) per run of
// retraces with all of them in it as soon as all are here; while one is
// late the others' go on their own after RELAY_LATE_NS, so that every
// machine can say whom it waits for. A machine that joins late is told of
// the stays so far and gets the log to replay: stays that ended without a
// key are left out, so a join costs what the game's keys cost, not what its
// visitors did. A machine that leaves has its held keys released where it
// leaves (every machine's lockstep does that at the same retrace). Screen
// digests of one retrace are judged once every machine present has given
// its own: with three or more, machines whose screen differs from that of
// most are cut off and the others play on; otherwise screens that differ
// end the game everywhere (DESYNC). Either way the machines are named.
//
// A machine whose connection broke keeps its place for RELAY_AWAY_NS: the
// others wait for it, and it may come back with a hello that names its stay
// and the token its welcome gave it; it is then sent what it lacks from the
// retrace it has reached. After that time it leaves where its bytes end. A
// machine that never sent a key byte holds no place: it leaves at once.
//
// Connections that have not said hello are limited, per address and in
// total, apart from the machines' places: the oldest of them gives way to a
// new one, and each is cut off after RELAY_HELLO_WAIT_NS. Strangers cannot
// keep machines out.
//
// The relay has no network and no clock: its owner hands it events - a
// connection arrived, a packet came from one, one went, time passed - with
// the time they happened, and it answers through the hooks: packets for
// connections, connections to end, lines for the log. Connections are named
// by numbers the owner chooses, unique while the connection lasts. Every
// state is in the Relay record, so one process may run many relays (a room
// server does), and a relay needs no machine of its own: a hosting machine
// is one connection like the others (its own packets handed in directly),
// and a room lives on when the machine that opened it leaves. Everything a
// connection sends is outside input: decoded strictly, fitted into the
// session's order, and a connection that breaks the rules is cut off
// without harm to the others.
#ifndef RELAY_H
#define RELAY_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "lockstep.h"
#include "net_protocol.h"

// A connection that has not said hello by then is cut off.
static const uint64_t RELAY_HELLO_WAIT_NS = 3000000000ULL;
// Connections that have not said hello: at most this many in all, and from
// one address (the oldest gives way to a new one).
static const int RELAY_STRANGERS = 16;
static const int RELAY_STRANGERS_PER_ADDRESS = 4;
// Connections a relay may have at once: the machines and the strangers. A
// transport should take a few times more, for connections still in their
// handshake.
static const int RELAY_CONNECTIONS = NET_MAX_MACHINES + RELAY_STRANGERS;
// How long a machine whose connection broke keeps its place.
static const uint64_t RELAY_AWAY_NS = 30000000000ULL;
// While one machine's bytes are late this long, the others' go without them.
static const uint64_t RELAY_LATE_NS = 1000000000ULL;
// Malformed messages a connection may send before it is cut off.
static const int RELAY_MALFORMED_LIMIT = 20;
// Screen digests kept for comparison (retraces).
static const size_t RELAY_DIGESTS_KEPT = 64;
// Each machine's round trip is measured this often.
static const uint64_t RELAY_PING_EVERY_NS = 250000000ULL;
// The delay follows the round trips of this last span of time...
static const uint64_t RELAY_ROUND_TRIP_WINDOW_NS = 4000000000ULL;
// ...with this much to spare for a machine's own pace (it answers between
// retraces).
static const uint64_t RELAY_DELAY_MARGIN_NS = 3000000ULL;
// A smaller delay is taken, one retrace at a time, once it has sufficed
// this long.
static const uint64_t RELAY_LOWER_AFTER_NS = 5000000000ULL;

// What the session starts from, as the machine that opens it brings it.
struct RelayStart {
    NetStartSettings settings; // start settings every machine takes
    int delay;                 // input delay in retraces (1..NET_MAX_DELAY) at the start
    // Machines the start is held for (1..NET_MAX_MACHINES), as each welcome
    // tells; the relay holds nothing itself - the machine that opened the
    // session holds the start by not running until they are in.
    int players;
    std::vector<NetFileDigest> files; // the data files every machine must have
    // The machine the settings and files came from, as refusals name it.
    std::string owner = "the hosting machine";
    // The delay stays as given; else it follows the machines' round trips.
    int delay_fixed = 0;
    // The relay's side, as refusals name it.
    std::string hub = "the hosting machine";
};

// How the relay answers; context is handed back to every call.
struct RelayHooks {
    void *context;
    // Queues one packet for the connection.
    void (*send)(void *context, int connection, const std::vector<unsigned char> &packet);
    // Ends the connection: once what was queued for it is sent, or at once
    // (at_once), freeing its place for another. No further events are
    // expected for it but its going.
    void (*disconnect)(void *context, int connection, int at_once);
    // One line for the log (without a program name or newline); to_stderr
    // for refusals and faults, else news of who joined and left. Strangers
    // can cause lines as fast as they connect: the log's owner keeps a
    // flood of them short (log_budget.h).
    void (*say)(void *context, int to_stderr, const std::string &line);
    // 64 bits nobody can guess, for the token of a machine's place: 1 with
    // *secret filled, or 0 when there are none to be had (the machine is
    // then refused). random_bytes.h has the system's.
    int (*secret)(void *context, uint64_t *secret);
    // Nonzero while so much waits to go to the connection that the relay
    // should make no more for it until relay_writable; null: never.
    int (*window_full)(void *context, int connection);
};

// Another machine's stay a connection was told of, and the retrace up to
// which it has that stay's bytes.
struct RelaySent {
    uint32_t stay;
    uint64_t to;
};

// One connection as the relay knows it.
struct RelayConnection {
    std::string address; // as said in lines about it ("127.0.0.1:5000")
    std::string ip;      // the address without its port
    uint64_t arrived_ns;
    uint64_t arrival;    // connections so far when it came: its place in line
    int machine; // -1 until welcomed (or after its place was taken over)
    uint32_t stay;
    int cut; // refused or cut off: nothing more is heard from it
    int malformed;
    NetDropped dropped;
    // What it has been told of the stays: every stay numbered below told_to
    // is told (or left out), and for each other machine's stay it was told
    // of but not yet of its end, the retrace up to which it has its bytes.
    // In the order of the stays; at most one stay per machine number is
    // told and not yet ended (a number's next stay is told only once the
    // connection has its former one's bytes to its end).
    uint32_t told_to;
    RelaySent sent[NET_MAX_MACHINES];
    int sent_count;
    // A machine back after a broken connection has run the retraces before
    // this one; stays that ended by then are not told again.
    uint64_t resumed_at;
    int holding;         // bytes for it wait for a late machine's,
    uint64_t held_since; // since then
    uint64_t taken_told; // it was told its bytes are taken up to here
    // Its round trips: the ping out (stamp 0: none), and the last ones
    // measured, with the time each came back.
    uint64_t ping_stamp;
    uint64_t ping_sent_ns;
    std::vector<std::pair<uint64_t, uint64_t>> round_trips;
};

// One machine's place in the session, held while it is present.
struct RelayPlace {
    uint32_t stay;
    uint64_t token;
    std::string address; // of its latest connection
    int connection;
    int away;            // its connection broke,
    uint64_t away_since; // then
};

// One line of the list of who is in.
struct RelayMember {
    int machine;
    std::string address;
    int away;
};

struct Relay {
    RelayStart start;
    RelayHooks hooks;
    Lockstep log;                  // every stay with bytes, never delivered from
    uint32_t next_stay;            // the number the next stay takes
    uint64_t arrivals;             // connections so far
    uint64_t front;                // the retrace a new machine's keys count from
    int delay;                     // the input delay now
    int delay_most;                // the largest the session has had
    uint64_t lower_since;          // a smaller delay has sufficed since then (0: not)
    uint32_t period_us;            // the machines' retrace period, as they tell it
    uint64_t pings;                // pings sent so far: the next one's stamp
    std::map<int, RelayConnection> connections;
    std::map<int, RelayPlace> places; // by machine number
    // Screen digests per retrace, by machine number, until judged.
    std::map<uint64_t, std::map<int, uint64_t>> digests;
    int desynced;
    uint64_t desync_at;      // the retrace whose screens differed
    std::string desync_who;  // the machines whose screens differed ("machines 1 and 2")
    uint64_t prune_due_ns; // next look for stays nobody needs any more
    // Kept from message to message, so that what is sent is made without
    // taking memory each time: a bundle and a packet.
    NetMessage bundle;
    std::vector<unsigned char> packet;
};

// Starts a session: nobody is in, the first machine's keys count from
// retrace 1 + delay (it runs live from retrace 1).
void relay_init(Relay *r, const RelayStart &start, const RelayHooks &hooks);

// A connection arrived from address ("ip:port"). Strangers beyond the
// limits give way, oldest first. An empty address names a connection that
// is no stranger (the hosting machine's own): nothing is said of its
// coming and going.
void relay_arrived(Relay *r, int connection, const std::string &address, uint64_t now_ns);

// A packet came from the connection.
void relay_received(Relay *r, int connection, const unsigned char *data, size_t size,
                    uint64_t now_ns);
// A message from the connection that its caller has decoded already.
void relay_received_message(Relay *r, int connection, const NetMessage &msg, uint64_t now_ns);

// The connection went: it said goodbye (lost == 0), and its machine leaves;
// or it broke (lost != 0), and its machine keeps its place for a while.
void relay_gone(Relay *r, int connection, int lost, uint64_t now_ns);

// Some of what waited to go to the connection was taken: it is sent what
// it lacks.
void relay_writable(Relay *r, int connection, uint64_t now_ns);

// Time passed: strangers that said nothing are cut off, machines away too
// long leave, bytes held for a late machine go without it.
void relay_tick(Relay *r, uint64_t now_ns);

// Sends every connection all the bytes it can have, late ones or not (the
// relay is about to close).
void relay_flush(Relay *r);

// The machines present, by machine number, with their connections'
// addresses.
std::vector<RelayMember> relay_members(const Relay *r);

#endif
