// The note an online game shows over the picture's edge while it waits or
// crawls: what it waits for and why, in one line. The connection to the
// room server (or the hosting machine) broken and being mended; other
// machines whose bytes are late; the start held for more machines; a
// machine that paused the game with Num Lock (seen in the key bytes each
// machine delivered); a pace that stays below PACE_SLOW retraces a second,
// with what the key delay does about it.
//
// The facts come from the session (member.h, guest.h) and from what the
// notes watched at each retrace; nothing here reads a clock of its own or
// shows anything: the owner hands in the times and shows the text.
#ifndef WAIT_NOTE_H
#define WAIT_NOTE_H

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "guest.h"
#include "member.h"

// A wait at one retrace is said once it has lasted this long.
static const uint64_t WAIT_NOTE_AFTER_NS = 250000000ULL;
// Waiting this long for a machine, its silence is counted in seconds.
static const uint64_t WAIT_NOTE_SILENT_NS = 3000000000ULL;
// Below this many retraces a second for PACE_SLOW_NS the game is slow.
static const int PACE_SLOW = 55;
static const uint64_t PACE_SLOW_NS = 2000000000ULL;
// A note shown stays at least this long unless another replaces it, so that
// a game that stops and goes does not make it flicker.
static const uint64_t WAIT_NOTE_KEPT_NS = 1000000000ULL;

// What the note is made from, at one moment.
struct WaitFacts {
    int own_machine = 0;
    // The hub ("the room server" or "the hosting machine") cannot be
    // reached: the machine is trying again, for hub_left_ns more.
    std::string hub;
    int hub_away = 0;
    uint64_t hub_left_ns = 0;
    // The machine waits at a retrace: for whom (as member_waiting_for says
    // it: "machine 2", "machines 2, 3", or "1 more machine" while the start
    // is held), and for how long so far; empty when it does not wait.
    std::string waiting_for;
    uint64_t waited_ns = 0;
    // The machine (number from 0) that paused the game, or -1.
    int paused_by = -1;
    // The pace has stayed below PACE_SLOW for PACE_SLOW_NS: retraces in the
    // last second, and the rate the game runs at when on time (0: not slow).
    int slow_pace = 0;
    int rate = 0;
    // The key delay now and when the pace fell; the share of the slow time
    // the machine spent waiting for bytes, in percent.
    int delay = 0;
    int delay_before = 0;
    int waiting_percent = 0;
};

// The note for the facts: the most pressing of what holds the game up;
// "" for none.
std::string wait_note_text(const WaitFacts &f);

// What the notes watch as the game runs.
struct WaitNotes {
    // Num Lock: who paused the game (-1 for nobody), and per machine
    // whether its last byte was the 0xE0 prefix.
    int paused_by = -1;
    std::vector<int> prefixed = std::vector<int>(NET_MAX_MACHINES, 0);
    // The pace: real times of the retraces of the last second, the PC time of
    // the last one and the length of a retrace by the PC's clock; while slow,
    // since when, the key delay then and the time spent waiting for the
    // others' bytes since.
    std::deque<uint64_t> retraces_at;
    int pacing = 0;            // a retrace has been counted
    uint64_t pace_from = 0;    // the first retrace counted (real time)
    uint64_t pc_at = 0;        // PC time of the last retrace
    uint64_t retrace_ns = 0;   // PC time between the last two
    int slow = 0;              // the pace is below PACE_SLOW
    uint64_t slow_since = 0;   // since this real time
    int delay_before = 0;      // the key delay then
    uint64_t waiting_since_slow = 0; // ns waited for bytes since then
    // The note as last shown, and since when.
    std::string shown;
    uint64_t shown_at = 0;
};

// One machine's bytes delivered for a retrace: its Num Lock presses pause
// the game in a match, and the next press by anyone lets it go on.
void wait_notes_keys(WaitNotes *n, int machine, const std::vector<unsigned char> &bytes,
                     int match_underway);

// Every machine's bytes for retrace, about to be delivered, as above.
void wait_notes_delivered(WaitNotes *n, const Lockstep *ls, uint64_t retrace,
                          int match_underway);

// A live retrace ran at real time real_ns and PC time pc_ns,
// after waiting waited_ns for the others' bytes, with the key delay.
void wait_notes_retrace(WaitNotes *n, uint64_t real_ns, uint64_t pc_ns, uint64_t waited_ns,
                        int delay);

// The facts now (real time now_ns) of a machine in a session, which has
// waited waited_ns at retrace when waiting, else runs on; guest is the
// joining machine's connection, null for the hosting machine.
WaitFacts wait_notes_facts(const WaitNotes *n, const Member *m, const OnlineGuest *guest,
                           uint64_t retrace, int waiting, uint64_t waited_ns, uint64_t now_ns);

// Whom the machine waits for at retrace, for its status line: the hub
// while its connection is being mended, else as member_waiting_for.
std::string wait_notes_whom(const Member *m, const OnlineGuest *guest, uint64_t retrace);

// Whether the note to show at now_ns differs from the one shown (it then
// becomes the one shown): a note goes only once kept WAIT_NOTE_KEPT_NS.
int wait_notes_change(WaitNotes *n, const std::string &text, uint64_t now_ns);

#endif
