// A joining machine's connection to the hosting machine: the handshake
// (hello, then a welcome or a refusal), the session's messages handed to
// the machine's part, and a broken connection mended: the machine connects
// again by itself and asks for its place back, for as long as the hosting
// machine keeps it. On a room server the hub is the room: after its hello
// the machine opens a room (and learns its code) or enters one by its
// code, on every connection. Nothing here waits: the owner pumps it with
// the time.
#ifndef GUEST_H
#define GUEST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "member.h"
#include "net_transport.h"

// How long a joining machine tries to get an answer to its hello.
static const uint64_t GUEST_HANDSHAKE_NS = 10000000000ULL;
// How long a machine whose connection broke tries to come back.
static const uint64_t GUEST_COMEBACK_NS = 30000000000ULL;
// Between attempts to connect.
static const uint64_t GUEST_RETRY_NS = 250000000ULL;
// A machine stopped longer than this (a frozen program) connects again at
// once when it wakes: the hosting machine may have found its connection
// broken meanwhile, which this machine would learn only after as long again.
static const uint64_t GUEST_STOPPED_NS = 5000000000ULL;

// Exit statuses of a session that ended for the network's sake (1 is a
// refusal, no answer, a broken order or screens that differ).
static const int STATUS_HOST_LEFT = 3;
static const int STATUS_CONNECTION_BROKE = 4;

enum GuestState { GUEST_JOINING, GUEST_PLAYING, GUEST_RECONNECTING, GUEST_ENDED };

struct OnlineGuest {
    NetTransport net;
    NetEndpoint *ep; // null between attempts
    int peer;
    std::string address;
    int port;
    std::string where; // address:port, for messages
    std::vector<NetFileDigest> files;
    int state;
    int connected;      // the current attempt reached the relay (hello sent)
    uint64_t deadline;  // joining: an answer by then; reconnecting: back by then
    uint64_t retry_at;  // with no connection: the next attempt
    std::string failure; // why the last attempt failed
    NetStartSettings start; // from the welcome
    Member member;
    int malformed;
    NetDropped dropped;
    int host_left; // the hosting machine said goodbye: what is here is played
    uint64_t pumped_at; // the last pump
    std::string left_words; // the words it said goodbye with, if any
    // On a room server: the room's code (empty until a room it opens is
    // named), and what opening it takes.
    int in_room;
    int opens_room;
    std::string room;
    NetMessage create;
    std::string hub; // "the hosting machine" or "the room server", for messages
    uint64_t sent_before, received_before; // by endpoints closed
    int status;    // once ended, with the reason
    std::string reason;
    SessionLog log;
    SessionClock clock;
};

// Starts joining address:port with the machine's data files; ends at once
// (status 1, reason said by the transport) when it cannot even try.
void guest_open(OnlineGuest *g, const NetTransport &net, const std::string &address, int port,
                const std::vector<NetFileDigest> &files, const SessionLog &log,
                const SessionClock &clock);

// Makes the guest one of a room on a room server: it opens a room with
// create's delay and start settings (code empty) or enters the room of
// code. Called right after guest_open.
void guest_room(OnlineGuest *g, const std::string &code, const NetMessage &create);

// Serves every event that has come, waiting up to timeout_ms for the first,
// and the time that passed.
void guest_pump(OnlineGuest *g, int timeout_ms);

// The machine cannot run retrace until bytes come: when the hosting
// machine has left, none will, and the session ends.
void guest_stuck_at(OnlineGuest *g, uint64_t retrace);

// The game holds its start for more machines: when the hub has said
// goodbye, none will come, and the session ends.
void guest_holding(OnlineGuest *g);

void guest_close(OnlineGuest *g);
void guest_traffic(OnlineGuest *g, uint64_t *sent, uint64_t *received);

#endif
