// The note over the picture while an online game waits or crawls.
#include "wait_note.h"

#include <ctype.h>

static const uint64_t NS_PER_S = 1000000000ULL;
// The scan code of Num Lock, and the prefix of the extended keys (whose
// code 0x45 is another key).
static const unsigned char NUM_LOCK_MAKE = 0x45;
static const unsigned char EXTENDED_PREFIX = 0xE0;

// Whole seconds, rounded up: a count that says 1 s until it ends.
static std::string seconds_up(uint64_t ns)
{
    // Rounds up, so 1.2 s, or 1,200,000,000 ns, gives (1,200,000,000 + 999,999,999) /
    // 1,000,000,000 = 2, and the note reads "2 s".
    return std::to_string((ns + NS_PER_S - 1) / NS_PER_S) + " s";
}

static std::string machine_called(int machine, int own)
{
    // Machine numbers count from 0 but are shown from 1, so machine 1 reads "machine 2".
    return machine == own ? "this machine" : "machine " + std::to_string(machine + 1);
}

static std::string machines_note(const WaitFacts &f)
{
    // While the start is held: "1 more machine", "2 more machines".
    if (isdigit((unsigned char)f.waiting_for[0]))
        return "waiting for " + f.waiting_for + " to join";
    // A list that starts with "machines " names more than one machine, as in "machines 2, 3", and
    // turns the wording plural.
    int several = f.waiting_for.compare(0, 9, "machines ") == 0;
    // For under 3 s the connections are blamed. After that, the silence is counted in whole
    // seconds rounded down, so 4.7 s reads "4 s".
    std::string why = f.waited_ns < WAIT_NOTE_SILENT_NS
                          ? (several ? "their connections are slow" : "its connection is slow")
                          : std::string("nothing from ") + (several ? "them" : "it") + " for " +
                                std::to_string(f.waited_ns / NS_PER_S) + " s";
    return "waiting for " + f.waiting_for + " (" + why + ")";
}

static std::string slow_note(const WaitFacts &f)
{
    std::string text = "the game runs slow (" + std::to_string(f.slow_pace) + " a second, of " +
                       std::to_string(f.rate) + "): ";
    // A key delay raised above its value when the pace fell is named first. If the machine waited
    // a quarter or more of the slow time, the others' bytes are blamed; otherwise this machine is.
    if (f.delay > f.delay_before)
        return text + "the key delay is raised to " + std::to_string(f.delay);
    if (f.waiting_percent >= 25)
        return text + "the other machines' bytes come late for the key delay of " +
               std::to_string(f.delay);
    return text + "this machine cannot keep the pace";
}

std::string wait_note_text(const WaitFacts &f)
{
    // The order sets priority: an unreachable hub, then a wait of at least 250 ms, then a pause,
    // then a slow pace.
    if (f.hub_away)
        return f.hub + " does not answer - trying again (" + seconds_up(f.hub_left_ns) +
               " left)";
    if (!f.waiting_for.empty() && f.waited_ns >= WAIT_NOTE_AFTER_NS)
        return machines_note(f);
    if (f.paused_by >= 0)
        return machine_called(f.paused_by, f.own_machine) +
               " paused the game (Num Lock goes on)";
    if (f.slow_pace)
        return slow_note(f);
    return "";
}

void wait_notes_keys(WaitNotes *n, int machine, const std::vector<unsigned char> &bytes,
                     int match_underway)
{
    // A machine number outside prefixed is ignored, so no per-machine flag is read out of range.
    if (machine < 0 || machine >= (int)n->prefixed.size())
        return;
    for (unsigned char b : bytes) {
        // The prefix flag lasts across calls. An 0xE0 that ends one retrace's bytes still marks
        // that machine's first byte of the next retrace.
        int extended = n->prefixed[machine];
        n->prefixed[machine] = b == EXTENDED_PREFIX;
        if (b != NUM_LOCK_MAKE || extended)
            continue;
        // Each plain Num Lock press toggles the pause. Any machine's press ends it, but a press
        // outside a match never starts one.
        if (n->paused_by >= 0)
            n->paused_by = -1;
        else if (match_underway)
            n->paused_by = machine;
    }
    // A match that ended (Esc) is paused no more.
    if (!match_underway)
        n->paused_by = -1;
}

void wait_notes_delivered(WaitNotes *n, const Lockstep *ls, uint64_t retrace,
                          int match_underway)
{
    for (const LockstepStay &m : ls->stays) {
        auto keys = m.keys.find(retrace);
        if (keys != m.keys.end())
            wait_notes_keys(n, m.machine, keys->second, match_underway);
    }
    // The pause is cleared here too, since wait_notes_keys runs only for stays with bytes at this
    // retrace.
    if (!match_underway)
        n->paused_by = -1;
}

void wait_notes_retrace(WaitNotes *n, uint64_t real_ns, uint64_t pc_ns, uint64_t waited_ns,
                        int delay)
{
    if (!n->pacing) {
        n->pacing = 1;
        n->pace_from = real_ns;
    } else {
        // There is no length on the first call, because there is no earlier PC time to measure
        // from.
        n->retrace_ns = pc_ns - n->pc_at;
    }
    n->pc_at = pc_ns;
    n->retraces_at.push_back(real_ns);
    // Keeps only retraces less than one second of real time old. The one just added always stays.
    while (n->retraces_at.front() + NS_PER_S <= real_ns)
        n->retraces_at.pop_front();
    // Nothing is judged until a full second has been counted.
    if (real_ns - n->pace_from < NS_PER_S)
        return;
    if ((int)n->retraces_at.size() >= PACE_SLOW) {
        n->slow = 0;
        return;
    }
    // On entering slow, the start time and key delay are recorded and the waiting total is reset.
    // Each slow retrace then adds its wait.
    if (!n->slow) {
        n->slow = 1;
        n->slow_since = real_ns;
        n->delay_before = delay;
        n->waiting_since_slow = 0;
    }
    n->waiting_since_slow += waited_ns;
}

WaitFacts wait_notes_facts(const WaitNotes *n, const Member *m, const OnlineGuest *guest,
                           uint64_t retrace, int waiting, uint64_t waited_ns, uint64_t now_ns)
{
    WaitFacts f;
    f.own_machine = m->machine;
    if (guest && guest->state == GUEST_RECONNECTING) {
        f.hub = guest->hub;
        f.hub_away = 1;
        f.hub_left_ns = guest->deadline > now_ns ? guest->deadline - now_ns : 0;
    }
    if (waiting) {
        f.waiting_for = member_waiting_for(m, retrace);
        f.waited_ns = waited_ns;
    }
    f.paused_by = n->paused_by;
    if (n->slow && now_ns - n->slow_since >= PACE_SLOW_NS && n->retrace_ns) {
        f.slow_pace = (int)n->retraces_at.size();
        // Rounds to the nearest whole number: a retrace of 14,285,714 ns gives 70 a second.
        f.rate = (int)((NS_PER_S + n->retrace_ns / 2) / n->retrace_ns);
        f.delay = m->delay;
        f.delay_before = n->delay_before;
        // For example, 500 ms waited over 2 s slow gives 25.
        f.waiting_percent = (int)(n->waiting_since_slow * 100 / (now_ns - n->slow_since));
    }
    return f;
}

std::string wait_notes_whom(const Member *m, const OnlineGuest *guest, uint64_t retrace)
{
    if (guest && guest->state == GUEST_RECONNECTING)
        return guest->hub;
    return member_waiting_for(m, retrace);
}

int wait_notes_change(WaitNotes *n, const std::string &text, uint64_t now_ns)
{
    // A new non-empty note shows at once. Clearing waits until the shown note has stood 1 s: shown
    // at 10.0 s, an empty text at 10.4 s returns 0.
    if (text == n->shown || (text.empty() && now_ns - n->shown_at < WAIT_NOTE_KEPT_NS))
        return 0;
    n->shown = text;
    n->shown_at = now_ns;
    return 1;
}
