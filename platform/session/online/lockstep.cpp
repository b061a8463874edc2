// The shared keyboard of an online session: key bytes per machine and
// retrace, joins, leaves and the release of a leaving machine's keys.
#include "lockstep.h"

#include <algorithm>

// Every period of membership, in join order; a machine that leaves and joins again has one entry
// per period, and its current one is the last.
static std::vector<LockstepMember> members;
// The last retrace handed to lockstep_deliver; joins and leaves are refused at or before it,
// because that retrace's bytes are already out.
static uint64_t delivered;

void lockstep_reset(void)
{
    members.clear();
    delivered = 0;
}

// Searches from the end so that a machine that joined again is found by its newest entry; nullptr
// when it never joined.
static LockstepMember *latest(int machine)
{
    for (size_t i = members.size(); i-- > 0;)
        if (members[i].machine == machine)
            return &members[i];
    return nullptr;
}

const LockstepMember *lockstep_member(int machine)
{
    return latest(machine);
}

const std::vector<LockstepMember> &lockstep_members(void)
{
    return members;
}

uint64_t lockstep_delivered(void)
{
    return delivered;
}

static int refuse(std::string *fault, const std::string &what)
{
    *fault = what;
    return 0;
}

int lockstep_join(int machine, uint64_t retrace, std::string *fault)
{
    if (machine < 0 || machine >= NET_MAX_MACHINES)
        return refuse(fault, "machine number out of range");
    if (retrace <= delivered)
        return refuse(fault, "machine " + std::to_string(machine + 1) + " joins at retrace " +
                                 std::to_string(retrace) + ", already past");
    LockstepMember *before = latest(machine);
    // A machine may join again only once its earlier entry has left at or before the new join
    // retrace; an entry still at LOCKSTEP_NEVER counts as present.
    if (before && before->leave > retrace)
        return refuse(fault, "machine " + std::to_string(machine + 1) + " is present already");
    LockstepMember m;
    m.machine = machine;
    m.join = m.known_to = retrace;
    m.leave = LOCKSTEP_NEVER;
    m.prefix = 0;
    members.push_back(m);
    return 1;
}

int lockstep_leave(int machine, uint64_t retrace, std::string *fault)
{
    LockstepMember *m = latest(machine);
    std::string who = "machine " + std::to_string(machine + 1);
    if (!m || m->leave != LOCKSTEP_NEVER)
        return refuse(fault, who + " is not present");
    // The leave must lie in the retraces whose keys are already known. Keys from the leave retrace
    // on are dropped, and known_to is cut back to the leave.
    if (retrace <= delivered || retrace < m->join || retrace > m->known_to)
        return refuse(fault, who + " cannot leave at retrace " + std::to_string(retrace));
    m->leave = retrace;
    m->keys.erase(m->keys.lower_bound(retrace), m->keys.end());
    m->known_to = retrace;
    return 1;
}

LockstepResult lockstep_add(int machine, uint64_t first, uint32_t span,
                            const std::vector<NetRetraceKeys> &keys, std::string *fault)
{
    LockstepMember *m = latest(machine);
    std::string who = "machine " + std::to_string(machine + 1);
    if (!m || m->leave != LOCKSTEP_NEVER) {
        *fault = who + " is not present";
        return LOCKSTEP_REFUSED;
    }
    // A resend. With known_to 10, first 8 and span 2 gives 10 <= 10, so it is a replay and changes
    // nothing; span 3 would reach past what is known, so it is refused. The fault text is set in
    // both cases.
    if (first < m->known_to) {
        *fault = who + " sent retraces " + std::to_string(first) + " on again";
        return first + span <= m->known_to ? LOCKSTEP_REPLAYED : LOCKSTEP_REFUSED;
    }
    if (first > m->known_to) {
        *fault = who + " skipped retraces " + std::to_string(m->known_to) + " to " +
                 std::to_string(first - 1);
        return LOCKSTEP_REFUSED;
    }
    // Entries are stored under their own retrace; known_to moves by the whole span, so a retrace
    // in the span with no entry counts as known and without bytes.
    for (const NetRetraceKeys &k : keys)
        m->keys[k.retrace] = k.bytes;
    m->known_to = first + span;
    return LOCKSTEP_TAKEN;
}

static int present_at(const LockstepMember &m, uint64_t retrace)
{
    return m.join <= retrace && retrace < m.leave;
}

// The present machines whose keys do not yet reach the retrace, by machine number; empty means the
// retrace can be delivered.
std::vector<int> lockstep_missing(uint64_t retrace)
{
    std::vector<int> missing;
    for (const LockstepMember &m : members)
        if (present_at(m, retrace) && m.known_to <= retrace)
            missing.push_back(m.machine);
    std::sort(missing.begin(), missing.end());
    return missing;
}

int lockstep_ready(uint64_t retrace)
{
    return lockstep_missing(retrace).empty();
}

// Follows the bytes as the game's keyboard routine reads them, so that the
// keys a machine holds are the keys the game sees held by it.
static void note_bytes(LockstepMember *m, const std::vector<unsigned char> &bytes)
{
    // 0xE0 marks the next byte as extended, adding 128 to its code, and a set high bit is a
    // release. For example, 0xE0 then 0x9D gives (0x1D + 128) = 157, which is released.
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

// Writes a release for each held key, as note_bytes would read it back: 0xE0 first for codes of
// 128 and up, then the low seven bits with the high bit set.
static void release_held(LockstepMember *m, std::vector<unsigned char> *out)
{
    for (int code : m->held) {
        if (code >= 128)
            out->push_back(0xE0);
        out->push_back((unsigned char)((code & 0x7F) | 0x80));
    }
    m->held.clear();
}

void lockstep_deliver(uint64_t retrace, std::vector<unsigned char> *out)
{
    // The outer loop over machine numbers puts the output in machine order, whatever the order of
    // the entries. A leaving entry at this very retrace gives only releases; a present machine
    // with no bytes for the retrace adds nothing.
    for (int machine = 0; machine < NET_MAX_MACHINES; machine++) {
        for (LockstepMember &m : members) {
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
    delivered = retrace;
}
