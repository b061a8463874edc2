// The shared keyboard of an online session, as every machine keeps it: the
// key bytes each machine handed in for each retrace, from the retrace it
// joined until the one it left. A machine's bytes made at its retrace N
// count for retrace N + delay; before a retrace runs, every present
// machine's bytes for it must be known, and they reach the keyboard in the
// order of the machine numbers. A machine that leaves has each key it still
// holds released at the retrace it leaves, so no worm turns on forever.
//
// Every machine runs the same stays through the same calls, so every
// machine delivers the same bytes at the same retraces. Nothing here knows
// about the network: the session feeds it what arrived and asks it what to
// deliver. All of a session's state is in one Lockstep record, so that one
// process may keep several (a relay's log beside a machine's own).
#ifndef LOCKSTEP_H
#define LOCKSTEP_H

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "net_protocol.h"

static const uint64_t LOCKSTEP_NEVER = ~0ULL;

// One machine's stay in the session; a machine number may be taken again by
// another machine once its former holder has left. Stays are numbered in
// the order they began, for the whole session.
struct LockstepStay {
    int machine;
    uint32_t stay;
    uint64_t join;     // first retrace its keys count for
    uint64_t leave;    // first retrace they count no more for (LOCKSTEP_NEVER)
    uint64_t known_to; // its bytes are known for every retrace before this
    std::map<uint64_t, std::vector<unsigned char>> keys; // retraces with bytes
    std::set<int> held;                                  // key codes down
    int prefix;                                          // 128 after an 0xE0
};

struct Lockstep {
    std::vector<LockstepStay> stays; // in the order of their stay numbers
    uint64_t delivered;              // retraces delivered run up to this one
};

enum LockstepResult {
    LOCKSTEP_TAKEN,
    // a span known already: harmless, dropped
    LOCKSTEP_REPLAYED,
    // cannot be fitted in: the sender is at fault
    LOCKSTEP_REFUSED,
};

// Starts an empty session; no retrace has been delivered.
void lockstep_reset(Lockstep *ls);

// A machine's keys count from retrace on, as stay number `stay` (above
// every stay so far). Refused (0, with fault) when the number is out of
// range or still held at that retrace, when the retrace has been delivered
// already, or when the stay number does not follow the last.
int lockstep_join(Lockstep *ls, int machine, uint64_t retrace, uint32_t stay, std::string *fault);

// A present machine's keys count no more from retrace on: its bytes must be
// known up to there, and retrace must not have been delivered yet.
int lockstep_leave(Lockstep *ls, int machine, uint64_t retrace, std::string *fault);

// The bytes of a present machine for span retraces from first on (keys lists
// the retraces with bytes, all inside the span, as the decoder checked). The
// span must follow what is known of that machine without a gap and end
// before it leaves.
LockstepResult lockstep_add(Lockstep *ls, int machine, uint64_t first, uint32_t span,
                            const std::vector<NetRetraceKeys> &keys, std::string *fault);

// Nonzero when every machine present at retrace has its bytes known there.
int lockstep_ready(const Lockstep *ls, uint64_t retrace);

// Machine numbers whose bytes for retrace are still missing, ascending.
std::vector<int> lockstep_missing(const Lockstep *ls, uint64_t retrace);

// Appends the bytes of retrace (which must be ready, and after the last one
// delivered) to out: per machine number, the release of a leaving machine's
// held keys or a present machine's bytes.
void lockstep_deliver(Lockstep *ls, uint64_t retrace, std::vector<unsigned char> *out);

// Forgets the stays that ended by the last retrace delivered: no later
// delivery needs them (their held keys were released).
void lockstep_forget_ended(Lockstep *ls);

// The latest stay of a machine number, or the stay numbered `stay`; null
// when there is none.
LockstepStay *lockstep_latest_stay(Lockstep *ls, int machine);
LockstepStay *lockstep_stay(Lockstep *ls, uint32_t stay);

#endif
