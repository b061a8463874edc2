// The shared keyboard of an online session: key bytes per machine and
// retrace, joins, leaves and the release of a leaving machine's keys.
#include "lockstep.h"

#include <algorithm>

// With delivered at 0, lockstep_join refuses retrace 0, so the earliest retrace a stay can join at
// is 1.
void lockstep_reset(Lockstep *ls)
{
    ls->stays.clear();
    ls->delivered = 0;
}

LockstepStay *lockstep_latest_stay(Lockstep *ls, int machine)
{
    // Walks back from the end, since stays are in stay order and a machine's latest stay is its
    // last one; the i-- > 0 test also ends at once on an empty list.
    for (size_t i = ls->stays.size(); i-- > 0;)
        if (ls->stays[i].machine == machine)
            return &ls->stays[i];
    return nullptr;
}

LockstepStay *lockstep_stay(Lockstep *ls, uint32_t stay)
{
    // The binary search holds because lockstep_join appends only stay numbers above the last one,
    // and lockstep_forget_ended removes stays without reordering the rest.
    auto at = std::lower_bound(
        ls->stays.begin(), ls->stays.end(), stay,
        [](const LockstepStay &m, uint32_t number) { return m.stay < number; });
    return at != ls->stays.end() && at->stay == stay ? &*at : nullptr;
}

static int refuse(std::string *fault, const std::string &what)
{
    *fault = what;
    return 0;
}

static std::string machine_name(int machine)
{
    return "machine " + std::to_string(machine + 1);
}

int lockstep_join(Lockstep *ls, int machine, uint64_t retrace, uint32_t stay, std::string *fault)
{
    if (machine < 0 || machine >= NET_MAX_MACHINES)
        return refuse(fault, "machine number out of range");
    if (retrace <= ls->delivered)
        return refuse(fault, machine_name(machine) + " joins at retrace " +
                                 std::to_string(retrace) + ", already past");
    if (!ls->stays.empty() && stay <= ls->stays.back().stay)
        return refuse(fault, machine_name(machine) + "'s stay " + std::to_string(stay) +
                                 " does not follow the last");
    const LockstepStay *before = lockstep_latest_stay(ls, machine);
    // Only the number's latest stay can still be running. If that stay left at 50, a new one may
    // join at 50 but not at 49; a stay that never left refuses every retrace.
    if (before && before->leave > retrace)
        return refuse(fault, machine_name(machine) + " is present already");
    LockstepStay m;
    m.machine = machine;
    m.stay = stay;
    // known_to starts at join: nothing is known yet, and lockstep_add takes only a span that
    // starts exactly there.
    m.join = m.known_to = retrace;
    m.leave = LOCKSTEP_NEVER;
    m.prefix = 0;
    ls->stays.push_back(m);
    return 1;
}

int lockstep_leave(Lockstep *ls, int machine, uint64_t retrace, std::string *fault)
{
    LockstepStay *m = lockstep_latest_stay(ls, machine);
    std::string who = machine_name(machine);
    if (!m || m->leave != LOCKSTEP_NEVER)
        return refuse(fault, who + " is not present");
    // The leave must fall on an undelivered retrace within what is known. With join 10 and
    // known_to 20, leaves at 10 through 20 pass if they are above delivered; a leave at 21 is
    // refused.
    if (retrace <= ls->delivered || retrace < m->join || retrace > m->known_to)
        return refuse(fault, who + " cannot leave at retrace " + std::to_string(retrace));
    m->leave = retrace;
    // Bytes for retraces at or after the leave are dropped, and known_to is cut back to match.
    m->keys.erase(m->keys.lower_bound(retrace), m->keys.end());
    m->known_to = retrace;
    return 1;
}

LockstepResult lockstep_add(Lockstep *ls, int machine, uint64_t first, uint32_t span,
                            const std::vector<NetRetraceKeys> &keys, std::string *fault)
{
    LockstepStay *m = lockstep_latest_stay(ls, machine);
    if (!m || m->leave != LOCKSTEP_NEVER) {
        *fault = machine_name(machine) + " is not present";
        return LOCKSTEP_REFUSED;
    }
    if (first < m->known_to) {
        *fault = machine_name(machine) + " sent retraces " + std::to_string(first) + " on again";
        // A resend that lies wholly inside what is known does no harm. One that reaches past
        // known_to overlaps and is refused: with known_to 20, first 15 with span 5 is replayed,
        // and span 6 is refused.
        return first + span <= m->known_to ? LOCKSTEP_REPLAYED : LOCKSTEP_REFUSED;
    }
    if (first > m->known_to) {
        *fault = machine_name(machine) + " skipped retraces " + std::to_string(m->known_to) +
                 " to " + std::to_string(first - 1);
        return LOCKSTEP_REFUSED;
    }
    for (const NetRetraceKeys &k : keys)
        m->keys[k.retrace] = k.bytes;
    m->known_to = first + span;
    return LOCKSTEP_TAKEN;
}

static int present_at(const LockstepStay &m, uint64_t retrace)
{
    return m.join <= retrace && retrace < m.leave;
}

std::vector<int> lockstep_missing(const Lockstep *ls, uint64_t retrace)
{
    std::vector<int> missing;
    for (const LockstepStay &m : ls->stays)
        if (present_at(m, retrace) && m.known_to <= retrace)
            missing.push_back(m.machine);
    // Stays are in stay order, not machine order, so the numbers are sorted here.
    std::sort(missing.begin(), missing.end());
    return missing;
}

int lockstep_ready(const Lockstep *ls, uint64_t retrace)
{
    for (const LockstepStay &m : ls->stays)
        if (present_at(m, retrace) && m.known_to <= retrace)
            return 0;
    return 1;
}

// Follows the bytes as the game's keyboard routine reads them, so that the
// keys a machine holds are the keys the game sees held by it.
static void note_bytes(LockstepStay *m, const std::vector<unsigned char> &bytes)
{
    // An 0xE0 byte only sets the prefix for the next byte. Any other byte names a key code (its
    // low seven bits plus the prefix): a set top bit releases that code, and a clear one presses
    // it. So E0 48 holds code 200, and E0 C8 releases it.
    for (unsigned char b : bytes) {
        if (b == 0xE0) {
            m->prefix = 128;
            continue;
        }
        int code = (b & 0x7F) + m->prefix;
        if (b & 0x80)
            m->held.erase(code);
        else
            m->held.insert(code);
        m->prefix = 0;
    }
}

static void release_held(LockstepStay *m, std::vector<unsigned char> *out)
{
    // The set is ascending, so every machine releases the same codes in the same order; codes from
    // 128 up get their 0xE0 prefix back.
    for (int code : m->held) {
        if (code >= 128)
            out->push_back(0xE0);
        out->push_back((unsigned char)((code & 0x7F) | 0x80));
    }
    m->held.clear();
}

void lockstep_deliver(Lockstep *ls, uint64_t retrace, std::vector<unsigned char> *out)
{
    // Machine numbers are served in turn. When one number has two stays at a retrace (one leaving,
    // one joining), they go in stay order, so the release comes before the new holder's bytes.
    for (int machine = 0; machine < NET_MAX_MACHINES; machine++) {
        for (LockstepStay &m : ls->stays) {
            if (m.machine != machine)
                continue;
            if (m.leave == retrace) {
                release_held(&m, out);
            } else if (present_at(m, retrace)) {
                auto k = m.keys.find(retrace);
                if (k != m.keys.end()) {
                    out->insert(out->end(), k->second.begin(), k->second.end());
                    note_bytes(&m, k->second);
                }
            }
        }
    }
    // From here on, joins and leaves at this retrace or earlier are refused.
    ls->delivered = retrace;
}

void lockstep_forget_ended(Lockstep *ls)
{
    uint64_t done = ls->delivered;
    // A stay that left at the retrace just delivered goes too, because its release was in that
    // delivery; a stay still at LOCKSTEP_NEVER is kept.
    ls->stays.erase(std::remove_if(ls->stays.begin(), ls->stays.end(),
                                     [done](const LockstepStay &m) { return m.leave <= done; }),
                      ls->stays.end());
}
