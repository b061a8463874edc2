// Which machine of an online session steers which worm, and the keys that
// make a machine's own player steer it. The game still sees one shared
// keyboard: ownership lives here, and changes the game's set-up only
// through set-up lines the title takes at one of its passes.
//
// Every machine runs the same calls at the same points of the game - after
// each retrace's bytes are delivered, and at each pass of the title's worm
// selection with the set-up as it stands - and decides from what every
// machine knows alike (the stays and bytes delivered, the set-up handed
// in), so every machine, and a late joiner replaying the session, comes to
// the same owners and the same set-up lines at the same moments.
//
// A stay claims a worm at the first retrace its bytes reach the game (the
// program hands in OWN_WORM_CLAIM with its first bytes): a stay that ended
// without a byte is one a machine joining later is not told of, so it must
// not have changed the game. A claim is given a free worm (one no present
// machine owns) that is an enabled player's worm, preferring the worm its
// machine number owned before; at a title pass, when there is none, the
// first free disabled worm (its machine number's former one first) is
// enabled with keys no other worm uses: its own when it has two that are
// free, else the first free pair of WORM_KEY_POOL. A stay that leaves
// frees its worm. At every title pass, two worms of different machines
// that share a key are parted: the one whose keys were just set (else the
// later one) gets a free pair of the pool.
//
// A machine's player steers with their own keys: worm 1's in the set-up
// they remember (or the Left and Right arrows when they remember none);
// during a match these are turned into the keys of the worm the machine
// owns before the bytes go out, a release as its press was. At the title
// they stay as they are, so the arrows move the cursor.
#ifndef WORM_OWNERS_H
#define WORM_OWNERS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "lockstep.h"

static const int OWNED_WORMS = 6;

// Key codes of the game's key table (Left and Right arrow).
static const int OWN_KEYS_LEFT = 203, OWN_KEYS_RIGHT = 205;

// The byte a machine hands in with its first bytes to claim a worm: the
// release of key code 85, which no key sends, so the game's key table
// stays as it is.
static const unsigned char OWN_WORM_CLAIM = 0x80 | 85;

// Pairs of keys (left, right) a worm enabled for a machine may get: letters
// and digits that no menu of the title uses, named short on the title.
struct WormKeyPair {
    int left, right;
};
extern const WormKeyPair WORM_KEY_POOL[];
extern const int WORM_KEY_POOL_SIZE;

// One worm of the game's set-up as far as ownership needs it.
struct WormSetup {
    int enabled;
    int left, right;
    int computer;
};

// Reads wormN.enabled, .left, .right and .computer (N from 1 to
// OWNED_WORMS) from the text of a set-up file into worms, over what they
// hold; other lines are passed over.
void worm_setup_read(const char *text, WormSetup worms[OWNED_WORMS]);

struct WormClaim {
    uint32_t stay;
    int machine;
    int worm; // -1 while it waits for one
};

struct WormOwners {
    int active;                     // the session gives machines worms
    std::vector<WormClaim> claims;  // present stays that claimed, in claim order
    int before[NET_MAX_MACHINES];   // per machine number: the worm it owned last, or -1
    int setup_known;                // a title pass has handed in the set-up
    WormSetup setup[OWNED_WORMS];   // as the last pass handed it in, with its changes
    std::string lines;              // the set-up lines handed out last
};

// Starts the bookkeeping of a session. Inactive (nothing is ever owned or
// changed) when the session started from the game's own set-up: there the
// players arrange the worms themselves, as at one keyboard.
void worm_owners_start(WormOwners *o, int active);

// After retrace's bytes were delivered: stays that left free their worms,
// stays whose bytes reached the game for the first time claim one, and
// claims get free enabled players' worms.
void worm_owners_delivered(WormOwners *o, const Lockstep *ls, uint64_t retrace);

// A pass of the title's worm selection with the set-up as it stands (the
// text of a set-up file): the set-up lines to take now, or null when none.
const char *worm_owners_title_pass(WormOwners *o, const char *current);

// The worm (0..5) the machine number owns, or -1.
int worm_owners_worm_of(const WormOwners *o, int machine);

// One machine's own keys and how its key bytes are turned into those of
// its worm.
struct OwnKeys {
    int left, right;
    int prefix;          // 128 after an 0xE0 of the bytes being read
    short sent_as[256];  // per key held: the code its press went out as
};

// The machine's own keys from the set-up it remembers (null: none): worm
// 1's two keys when they are set and differ, else the arrows.
void own_keys_start(OwnKeys *k, const char *own_setup);

// Turns the machine's bytes of one retrace: while in_match and worm is
// given (the set-up of the worm the machine owns), presses of its own keys
// become presses of the worm's keys; every release goes out as its press
// did. Other bytes stay as they are.
void own_keys_translate(OwnKeys *k, const WormSetup *worm, int in_match,
                        std::vector<unsigned char> *bytes);

#endif
