// One machine's part in an online session, the hosting machine's as much as
// a joining one's: its own key bytes handed in to the relay, the others'
// taken from the relay's messages into its lockstep, the bytes of each
// retrace delivered once every present machine's are known, and a digest
// of its screen sent every NET_DIGEST_EVERY retraces. Nothing here knows
// about the network or the clock: the relay's messages come in decoded,
// and what the machine sends goes out through a hook. Everything the relay
// says is fitted into the session's order before use; what does not fit
// ends the machine's part.
#ifndef MEMBER_H
#define MEMBER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "lockstep.h"
#include "net_protocol.h"

// Where a part of the session says its lines (without a program name or
// newline); to_stderr for faults, else news.
struct SessionLog {
    void *context;
    void (*say)(void *context, int to_stderr, const std::string &line);
};

// Where a part of the session reads the time, in nanoseconds: the real
// clock, or a test's virtual one. Read afresh for every event, so that a
// program stopped in a wait sees the time it woke at.
struct SessionClock {
    void *context;
    uint64_t (*now)(void *context);
};

struct MemberHooks {
    void *context;
    // One message for the relay.
    void (*send)(void *context, const NetMessage &msg);
    // One line for the log (without a program name or newline).
    void (*say)(void *context, int to_stderr, const std::string &line);
};

enum MemberState {
    MEMBER_PLAYING,
    // the relay's messages broke the session's order (fault says how)
    MEMBER_BROKEN,
    // the machines' screens differed at a retrace (desync_at)
    MEMBER_DESYNC,
};

struct Member {
    MemberHooks hooks;
    Lockstep ls;
    int machine;
    uint32_t stay;
    uint64_t token; // takes the place back after a broken connection
    int delay;             // retraces a key waits, for bytes handed in now
    int next_delay;        // the delay from retrace delay_from on
    uint64_t delay_from;
    uint32_t period_us;    // the machine's retrace period, as pongs tell it
    int players;           // machines the session's start is held for
    uint64_t first_live;   // retraces before it replay the session so far
    uint64_t next_tag;     // the retrace this machine's next bytes count for
    uint32_t known_stays;  // every stay numbered below it is known
    int synced;            // its own stay was told: the session so far is in
    // No machine joins before this retrace any more: the relay has taken
    // this machine's bytes, or sent the others', up to it. A machine runs no
    // retrace beyond it, so a join never lands in its past.
    uint64_t settled_to;
    std::string hub;       // "the hosting machine" or "the room server"
    std::vector<unsigned char> carry; // bytes beyond one retrace's share
    int state;
    std::string fault;
    uint64_t desync_at;
};

// Why the machine's part ended, as said to the player ("" while playing).
std::string member_end_reason(const Member *m);

// Starts the machine's part from the relay's welcome; hub names the relay's
// side in messages.
void member_start(Member *m, const NetMessage &welcome, const MemberHooks &hooks,
                  const std::string &hub);

// Nonzero for the message types member_take serves.
int member_takes(uint8_t type);

// A message from the relay (JOINED, LEFT, BUNDLE, DESYNC, TAKEN, PING,
// DELAY; a stay, a leave or bytes known already, as after a broken
// connection, are passed over; a ping is answered at once).
// Returns the member's state; news of machines joining and leaving is said.
// A message of another type is the caller's to drop.
int member_take(Member *m, const NetMessage &msg);

// The relay took the machine back after its connection broke and knows its
// bytes up to back.retrace: the rest goes again. 0 when the message is not
// about this machine's place.
int member_resumed(Member *m, const NetMessage &back);

// The machine's own bytes of retrace, which count for retrace + delay, go
// to the relay. Bytes no key sends are left out (the others would refuse
// them); more than one retrace carries wait for the next. When the delay
// grows, the retraces skipped go without bytes; when it shrinks, the bytes
// wait until their retrace comes after those handed in already.
void member_hand_in(Member *m, uint64_t retrace, const std::vector<unsigned char> &bytes);

// Nonzero when the machine sends a digest of its screen at retrace; the
// digest then goes to the relay.
int member_digest_due(const Member *m, uint64_t retrace);
void member_digest(Member *m, uint64_t retrace, uint64_t digest);

// Nonzero while the retrace comes before the first live one: the machine
// replays the session so far.
int member_replaying(const Member *m, uint64_t retrace);

// Every present machine's bytes of retrace are known, and no machine can
// join there any more.
int member_ready(const Member *m, uint64_t retrace);

// What the machine waits for at retrace: while the session's start is held
// for its players, "1 more machine" or "2 more machines"; else the machines
// whose bytes are missing, as "machine 2" or "machines 2, 3"; else the hub,
// whose word on this machine's own bytes is missing.
std::string member_waiting_for(const Member *m, uint64_t retrace);

// The bytes of retrace (which must be ready) replace out.
void member_deliver(Member *m, uint64_t retrace, std::vector<unsigned char> *out);

#endif
