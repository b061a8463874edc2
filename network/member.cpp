// One machine's part in an online session: its bytes out, the others' in,
// the bytes of each retrace delivered in the session's order.
#include "member.h"

#include <stdio.h>

#include <algorithm>

static std::string machine_name(int machine)
{
    return "machine " + std::to_string(machine + 1);
}

static void say(Member *m, int to_stderr, const std::string &line)
{
    m->hooks.say(m->hooks.context, to_stderr, line);
}

// Returns the new state so that callers can return it as their own; member_take serves nothing
// more once the state is not MEMBER_PLAYING.
static int broken(Member *m, const std::string &fault)
{
    m->state = MEMBER_BROKEN;
    m->fault = fault;
    return m->state;
}

std::string member_end_reason(const Member *m)
{
    if (m->state == MEMBER_BROKEN)
        return m->hub + " broke the session's order: " + m->fault;
    if (m->state == MEMBER_DESYNC)
        return "the machines' screens differ at retrace " + std::to_string(m->desync_at) +
               "; the game stops";
    return "";
}

void member_start(Member *m, const NetMessage &welcome, const MemberHooks &hooks,
                  const std::string &hub)
{
    *m = Member();
    // The record was value-initialized above, so known_stays, synced, delay_from and carry all
    // begin at zero or empty.
    m->hooks = hooks;
    m->hub = hub;
    lockstep_reset(&m->ls);
    m->machine = welcome.machine;
    m->stay = welcome.stay;
    m->token = welcome.token;
    m->delay = welcome.delay;
    m->next_delay = welcome.delay;
    m->period_us = 1000000 / 70;
    m->players = welcome.players;
    m->first_live = welcome.retrace;
    // A machine welcomed at retrace 100 with delay 3 replays the retraces before 100, and its
    // bytes of retrace 100 count for 103, the retrace its own stay joins at.
    m->next_tag = welcome.retrace + welcome.delay;
    // The relay welcomed the machine at the front of the session: no
    // machine joins before its own join any more.
    m->settled_to = m->next_tag;
    m->state = MEMBER_PLAYING;
}

static int take_join(Member *m, const NetMessage &msg)
{
    // Stays below known_stays were taken already and come again after a broken connection; the
    // others must arrive in order, or lockstep_join refuses them.
    if (msg.stay < m->known_stays)
        return m->state;
    std::string fault;
    if (!lockstep_join(&m->ls, msg.machine, msg.retrace, msg.stay, &fault))
        return broken(m, fault);
    m->known_stays = msg.stay + 1;
    if (msg.stay == m->stay) {
        // This machine's own stay must match the welcome. The joins told before it are stays
        // already in the session, so they are not announced.
        if (msg.machine != m->machine || msg.retrace != m->next_tag)
            return broken(m, "this machine's stay is told wrong");
        m->synced = 1;
    } else if (m->synced) {
        say(m, 0, machine_name(msg.machine) + " joined");
    }
    return m->state;
}

static int take_leave(Member *m, const NetMessage &msg)
{
    const LockstepStay *stay = lockstep_stay(&m->ls, msg.stay);
    if (!stay || stay->leave != LOCKSTEP_NEVER) {
        // A stay that ended before is told again after a broken connection.
        if (msg.stay < m->known_stays)
            return m->state;
        return broken(m, machine_name(msg.machine) + " left without joining");
    }
    // The relay may not end this machine's own stay, and the machine number it gives must be the
    // stay's.
    if (msg.stay == m->stay || stay->machine != msg.machine)
        return broken(m, "stay " + std::to_string(msg.stay) + " is not " +
                             machine_name(msg.machine) + "'s");
    std::string fault;
    if (!lockstep_leave(&m->ls, msg.machine, msg.retrace, &fault))
        return broken(m, fault);
    if (m->synced)
        say(m, 0, machine_name(msg.machine) + " left");
    return m->state;
}

// One machine's part of a bundle: what this machine knows already (sent
// again after a broken connection) is passed over.
static int take_bytes(Member *m, const NetMachineKeys &part, uint64_t first, uint32_t span)
{
    const LockstepStay *known = lockstep_latest_stay(&m->ls, part.machine);
    uint64_t end = first + span;
    // Passes over what is known already: with known_to 20, a part from 15 spanning 10 goes in as
    // 20 spanning 5, with the keys before 20 dropped; a part that ends by 20 is skipped.
    if (known && first < known->known_to) {
        if (end <= known->known_to)
            return m->state;
        first = known->known_to;
    }
    std::vector<NetRetraceKeys> keys;
    for (const NetRetraceKeys &k : part.keys)
        if (k.retrace >= first)
            keys.push_back(k);
    std::string fault;
    // A replay is no fault here; only a refusal breaks the order, for example bytes for a machine
    // with no stay.
    if (lockstep_add(&m->ls, part.machine, first, (uint32_t)(end - first), keys, &fault) ==
        LOCKSTEP_REFUSED)
        return broken(m, fault);
    return m->state;
}

static void answer_ping(Member *m, const NetMessage &ping)
{
    NetMessage pong = NetMessage();
    pong.type = NET_PONG;
    pong.stamp = ping.stamp;
    pong.period_us = m->period_us;
    m->hooks.send(m->hooks.context, pong);
}

static void settle(Member *m, uint64_t to)
{
    // settled_to only grows, so a message that arrives late never pulls it back.
    m->settled_to = std::max(m->settled_to, to);
}

int member_takes(uint8_t type)
{
    return type == NET_JOINED || type == NET_LEFT || type == NET_BUNDLE || type == NET_DESYNC ||
           type == NET_TAKEN || type == NET_PING || type == NET_DELAY;
}

int member_take(Member *m, const NetMessage &msg)
{
    // A broken or desynced part ignores every message and keeps reporting its state.
    if (m->state != MEMBER_PLAYING)
        return m->state;
    switch (msg.type) {
    case NET_JOINED:
        return take_join(m, msg);
    case NET_LEFT:
        return take_leave(m, msg);
    case NET_BUNDLE:
        // The parts stop at the first one that breaks the order. The bundle still settles, which
        // changes nothing once the state is broken.
        for (const NetMachineKeys &part : msg.machines)
            if (take_bytes(m, part, msg.retrace, msg.span) != MEMBER_PLAYING)
                break;
        // The others' bytes are known to the relay up to there: any join
        // comes after them.
        settle(m, msg.retrace + msg.span);
        return m->state;
    case NET_TAKEN:
        settle(m, msg.retrace);
        return m->state;
    case NET_PING:
        answer_ping(m, msg);
        return m->state;
    case NET_DELAY:
        m->next_delay = msg.delay;
        m->delay_from = msg.retrace;
        return m->state;
    case NET_DESYNC:
        m->state = MEMBER_DESYNC;
        m->desync_at = msg.retrace;
        return m->state;
    }
    return m->state;
}

static void send_input(Member *m, uint64_t first, uint32_t span,
                       const std::vector<NetRetraceKeys> &keys)
{
    NetMessage in = NetMessage();
    in.type = NET_INPUT;
    in.machine = (uint8_t)m->machine;
    in.retrace = first;
    in.span = span;
    in.keys = keys;
    m->hooks.send(m->hooks.context, in);
}

int member_resumed(Member *m, const NetMessage &back)
{
    const LockstepStay *own = lockstep_stay(&m->ls, m->stay);
    // Only this machine's own place is resumed, and never from before its stay joined.
    if (back.machine != m->machine || back.stay != m->stay || !own || back.retrace < own->join)
        return 0;
    // Sends again everything from back.retrace up to next_tag, in messages of at most NET_MAX_SPAN
    // retraces. own->keys still holds those bytes, because delivery does not erase a present
    // stay's keys. If back.retrace is already at next_tag, nothing is sent, but 1 is still
    // returned.
    for (uint64_t first = back.retrace; first < m->next_tag; first += NET_MAX_SPAN) {
        uint64_t end = std::min<uint64_t>(m->next_tag, first + NET_MAX_SPAN);
        std::vector<NetRetraceKeys> keys;
        for (auto k = own->keys.lower_bound(first); k != own->keys.end() && k->first < end; ++k)
            keys.push_back({k->first, k->second});
        send_input(m, first, (uint32_t)(end - first), keys);
    }
    return 1;
}

void member_hand_in(Member *m, uint64_t retrace, const std::vector<unsigned char> &bytes)
{
    if (retrace < m->first_live || m->state != MEMBER_PLAYING)
        return; // a joining machine's keys count from its join on
    if (retrace >= m->delay_from)
        m->delay = m->next_delay;
    uint64_t tag = retrace + (uint64_t)m->delay;
    for (unsigned char b : bytes) {
        if (net_key_byte_valid(b)) {
            m->carry.push_back(b);
        } else {
            char line[64];
            snprintf(line, sizeof line, "key byte %02X not sent: no key sends it", b);
            say(m, 1, line);
        }
    }
    // With next_tag 106 and the delay down from 5 to 3, retrace 101 tags 104, so its bytes stay in
    // carry; retrace 103 tags 106 and takes them.
    if (tag < m->next_tag)
        return; // the delay shrank: the bytes go with a later retrace's
    std::vector<NetRetraceKeys> keys;
    if (!m->carry.empty()) {
        // At most NET_MAX_KEY_BYTES go with one retrace; the rest stay in carry for the next one.
        size_t n = std::min(m->carry.size(), NET_MAX_KEY_BYTES);
        keys.push_back({tag, std::vector<unsigned char>(m->carry.begin(), m->carry.begin() + n)});
        m->carry.erase(m->carry.begin(), m->carry.begin() + n);
    }
    // The retraces a grown delay skipped go without bytes, in one message.
    uint32_t span = (uint32_t)(tag + 1 - m->next_tag);
    std::string fault;
    // The own bytes go into this machine's lockstep before they are sent, so its own stay's bytes
    // are known without waiting for the relay.
    if (lockstep_add(&m->ls, m->machine, m->next_tag, span, keys, &fault) != LOCKSTEP_TAKEN) {
        broken(m, "this machine's own bytes do not fit: " + fault);
        return;
    }
    send_input(m, m->next_tag, span, keys);
    m->next_tag = tag + 1;
}

int member_digest_due(const Member *m, uint64_t retrace)
{
    // A digest is due on every NET_DIGEST_EVERY-th retrace, but not while replaying and not once
    // the part has ended.
    return retrace % NET_DIGEST_EVERY == 0 && retrace >= m->first_live &&
           m->state == MEMBER_PLAYING;
}

void member_digest(Member *m, uint64_t retrace, uint64_t digest)
{
    NetMessage d = NetMessage();
    d.type = NET_DIGEST;
    d.retrace = retrace;
    d.digest = digest;
    m->hooks.send(m->hooks.context, d);
}

int member_replaying(const Member *m, uint64_t retrace)
{
    return retrace < m->first_live;
}

int member_ready(const Member *m, uint64_t retrace)
{
    // Known bytes are not enough: a retrace at or past settled_to could still gain a joining
    // machine.
    return retrace < m->settled_to && lockstep_ready(&m->ls, retrace);
}

// The session's start is held while the machine that opened it has not
// begun (its bytes are known only up to its join) and fewer machines than
// its players are in.
static int more_wanted(const Member *m, uint64_t retrace)
{
    const std::vector<LockstepStay> &stays = m->ls.stays;
    // The start is held only while stay 0, the opener's, is still first and has no bytes past its
    // join; once its bytes start, or the stay has been forgotten, nothing is held.
    if (stays.empty() || stays[0].stay != 0 || stays[0].known_to != stays[0].join)
        return 0;
    int present = 0;
    for (const LockstepStay &s : stays)
        present += s.join <= retrace && retrace < s.leave;
    // Counts the stays present at retrace: with 4 players and 2 present, 2 more are wanted; with
    // more present than players, the result is 0.
    return std::max(0, m->players - present);
}

std::string member_waiting_for(const Member *m, uint64_t retrace)
{
    int more = more_wanted(m, retrace);
    if (more)
        return std::to_string(more) + " more machine" + (more > 1 ? "s" : "");
    std::vector<int> machines = lockstep_missing(&m->ls, retrace);
    // With no machine's bytes missing, only settled_to can keep member_ready false, and it moves
    // on the hub's word.
    if (machines.empty())
        return m->hub;
    std::string text;
    for (int machine : machines)
        text += (text.empty() ? "" : ", ") + std::to_string(machine + 1);
    return (machines.size() > 1 ? "machines " : "machine ") + text;
}

void member_deliver(Member *m, uint64_t retrace, std::vector<unsigned char> *out)
{
    // out ends up holding only this retrace's bytes; the stays that ended by this retrace are
    // forgotten right after.
    out->clear();
    lockstep_deliver(&m->ls, retrace, out);
    lockstep_forget_ended(&m->ls);
}
