// The messages machines exchange in an online session, as plain records with
// one encoder and one strict decoder. Every message is one packet: a type
// byte, then its fields, little-endian. The decoder checks every length,
// count, machine number, retrace number and key byte before the record is
// filled, and refuses trailing bytes; what it accepts is well-formed, but
// whether it fits the session (order, replays) is for the session to judge.
#ifndef NET_PROTOCOL_H
#define NET_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Raised whenever a message's layout or meaning changes.
static const uint16_t NET_PROTOCOL_VERSION = 4;
static const int NET_MAX_MACHINES = 6;
static const size_t NET_MAX_MESSAGE = 65536;
// Retraces one input message may span (about a minute at 70 Hz); offsets
// within a span are sent in 16 bits.
static const uint32_t NET_MAX_SPAN = 4096;
// Key bytes one machine may hand in for one retrace.
static const size_t NET_MAX_KEY_BYTES = 32;
static const size_t NET_MAX_FILES = 64;
static const size_t NET_MAX_NAME = 64;
static const size_t NET_MAX_REASON = 200;
// The players' set-up a machine starts with, as the text of a set-up file.
static const size_t NET_MAX_SETUP = 4096;
// The input delay in retraces: at least one, at most a second's worth.
static const int NET_MAX_DELAY = 70;
// Retrace numbers beyond this are nonsense (over 400 years at 70 Hz).
static const uint64_t NET_MAX_RETRACE = 1ULL << 40;
// Machines send a digest of their screen after every retrace numbered a
// multiple of this (about two seconds).
static const uint64_t NET_DIGEST_EVERY = 128;
// A room on a server is named by a code of this many characters, each one
// of these (no 0, 1, I, L, O or U, which a person reading it out could take
// for another).
static const size_t NET_ROOM_CODE_LENGTH = 6;
static const char NET_ROOM_CODE_LETTERS[] = "23456789ABCDEFGHJKMNPQRSTVWXYZ";
// A room server takes WebSocket connections at this path, speaking this
// subprotocol: one binary message a packet.
static const char NET_ROOMS_PATH[] = "/rooms";
static const char NET_WS_PROTOCOL[] = "kivo";

enum NetMessageType {
    // joining machine -> relay: who I am; a machine whose connection broke
    // names its stay and proves it is its own, to take its place again
    NET_HELLO = 1,
    // relay -> joining machine: not welcome, and why
    NET_REFUSE,
    // relay -> joining machine: your machine number and stay, the token that
    // takes the stay back after a broken connection, the delay, the start
    // settings, the first retrace you run live, and the number of machines
    // the session's start is held for
    NET_WELCOME,
    // a machine's keys count from a retrace on, as a stay of the session
    NET_JOINED,
    // a machine's stay ends at a retrace: its keys count no more from there
    // on, and its held keys are released there
    NET_LEFT,
    // joining machine -> relay: its own key bytes for a run of retraces
    // (empty retraces are implied)
    NET_INPUT,
    // a digest of the screen and palette after a retrace
    NET_DIGEST,
    // the machines' screens differed at a retrace; the game stops
    NET_DESYNC,
    // relay -> joining machine: a bundle, other machines' key bytes for one
    // run of retraces, each machine listed at most once (empty retraces are
    // implied)
    NET_BUNDLE,
    // relay -> a machine back after a broken connection: its place is its
    // own again, and its bytes are known up to a retrace (it sends the
    // rest)
    NET_RESUMED,
    // machine -> room server, after its hello: open a room with these start
    // settings and delay, this machine its first member
    NET_CREATE,
    // machine -> room server, after its hello: join the room of this code
    NET_ENTER,
    // room server -> creating machine: the code of the room it opened
    // (before its welcome)
    NET_ROOM,
    // relay -> machine: its own bytes are in the session's log for every
    // retrace before this one, so no machine can join there any more (a
    // machine alone in the session runs no further than that)
    NET_TAKEN,
    // relay -> machine: answer at once with this stamp (the round trip is
    // measured)
    NET_PING,
    // machine -> relay: the stamp of a ping, and the machine's retrace period
    NET_PONG,
    // relay -> machine: bytes handed in from a retrace on count this many
    // retraces later (the delay follows the machines' round trips)
    NET_DELAY,
};

struct NetFileDigest {
    std::string name;
    uint64_t digest;
};

// The settings a machine starts from; a joining machine takes those of the
// machine that hosts or opened the room.
struct NetStartSettings {
    uint32_t bios_ticks;
    uint32_t cpu;
    uint32_t video_kb;
    uint8_t no_svga;
    uint8_t no_vga;
    // The players' set-up; empty for the game's own (no NUL bytes).
    std::string setup;
};

// The key bytes of one retrace.
struct NetRetraceKeys {
    uint64_t retrace;
    std::vector<unsigned char> bytes;
};

// One machine's part of a bundle.
struct NetMachineKeys {
    uint8_t machine;
    std::vector<NetRetraceKeys> keys; // the retraces with bytes, ascending
};

// One message; type says which fields are meant.
struct NetMessage {
    uint8_t type;
    uint16_t version;                 // HELLO, WELCOME
    std::vector<NetFileDigest> files; // HELLO: the data files, sorted by name
    uint8_t resume;                   // HELLO: 1 to take stay back (with token)
    std::string reason;               // REFUSE
    uint8_t machine;                  // WELCOME, JOINED, LEFT, INPUT, RESUMED
    uint32_t stay;                    // HELLO (resume), WELCOME, JOINED, LEFT, RESUMED
    uint64_t token;                   // HELLO (resume), WELCOME
    uint8_t delay;                    // WELCOME, CREATE, DELAY
    uint8_t delay_fixed;              // CREATE: the delay stays as given
    uint8_t players;                  // WELCOME, CREATE: machines the start is held for
    NetStartSettings start;           // WELCOME, CREATE
    uint64_t retrace;                 // WELCOME: first live retrace; HELLO (resume):
                                      // first retrace not yet run; RESUMED: own bytes
                                      // known up to it; JOINED, LEFT, DIGEST, DESYNC;
                                      // INPUT(S): first of the span; TAKEN:
                                      // own bytes known before it; DELAY:
                                      // first retrace handed in at
    uint32_t span;                    // INPUT(S): retraces covered, from retrace on
    std::vector<NetRetraceKeys> keys; // INPUT: the retraces with bytes, ascending
    std::vector<NetMachineKeys> machines; // BUNDLE: by machine number, ascending
    uint64_t digest;                  // DIGEST
    uint64_t stamp;                   // PING, PONG
    uint32_t period_us;               // PONG: the machine's retrace period
    std::string room;                 // ENTER, ROOM: the room's code
};

// A hello of this protocol version naming a machine's data files (sorted
// by name), not taking a stay back.
NetMessage net_hello(const std::vector<NetFileDigest> &files);

// Appends the message's packet to out. The message must be one the decoder
// accepts.
void net_encode(const NetMessage &msg, std::vector<unsigned char> *out);

// Reads one packet. Returns 1 with msg filled, or 0 with what is wrong in
// fault (msg then holds nothing of use).
int net_decode(const unsigned char *data, size_t size, NetMessage *msg, std::string *fault);

// Why a hello of `version` is refused by hub ("the hosting machine", "the
// server"), or "" when it speaks this protocol version.
std::string net_version_difference(uint16_t version, const std::string &hub);

// Bytes of a WebSocket frame carrying size bytes of payload: its header,
// with the mask a client adds.
size_t net_ws_frame_bytes(size_t size, int masked);

// The reason text of a WebSocket close frame (len bytes, after the status)
// as it may be shown: every byte outside printable ASCII becomes '?'.
std::string net_ws_close_reason(const char *text, size_t len);

// Nonzero when code is a well-formed room code.
int net_room_code_valid(const std::string &code);

// The IP of a connection's address ("ip:port"): what limits per address
// count by.
std::string net_address_ip(const std::string &address);

// Nonzero for a byte a keyboard controller hands on for a key: a make or
// break code, or the 0xE0/0xE1 prefixes; not 0x00, 0x80 or 0xFF (errors).
int net_key_byte_valid(unsigned char byte);

// Messages dropped from one connection (malformed, unexpected, repeated):
// the first of each kind is said, the rest only counted, so that nobody can
// write to the log without limit.
struct NetDropped {
    unsigned said_kinds;
    uint64_t unsaid;
};
// Nonzero when a dropped message of this kind (a bit of its own) is to be
// said; else it is counted.
int net_dropped_say(NetDropped *d, unsigned kind);
// The line about the messages counted from `from`, or "" when none were.
std::string net_dropped_summary(const NetDropped &d, const std::string &from);

// FNV-1a, 64 bits, continuing from seed (start with NET_DIGEST_SEED).
static const uint64_t NET_DIGEST_SEED = 14695981039346656037ULL;
uint64_t net_digest(const void *data, size_t size, uint64_t seed);

#endif
