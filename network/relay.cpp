// The hub of an online session: hellos, welcomes and refusals, the log of
// stays and bytes, one bundle of the others' bytes per run of retraces for
// each machine, late joins, broken connections that come back, strangers
// kept in check, and the comparison of screen digests.
#include "relay.h"

#include <algorithm>

#include "data_digests.h"

// Kinds of dropped messages, each said once per connection.
enum { DROP_MALFORMED = 1, DROP_UNEXPECTED = 2, DROP_REPEATED = 4 };

// Room for the retraces with bytes in one bundle, beside its header and the
// machines it lists.
static const size_t BUNDLE_ENTRY_BYTES = NET_MAX_MESSAGE - 12 - 3 * NET_MAX_MACHINES;
// How often stays that nobody needs any more are looked for.
static const uint64_t PRUNE_EVERY_NS = 1000000000ULL;

static std::string machine_name(int machine)
{
    return "machine " + std::to_string(machine + 1);
}

static NetMessage message(uint8_t type)
{
    NetMessage m = NetMessage();
    m.type = type;
    return m;
}

static void send_to(Relay *r, int id, const NetMessage &msg)
{
    r->packet.clear();
    net_encode(msg, &r->packet);
    r->hooks.send(r->hooks.context, id, r->packet);
}

static void say(Relay *r, int to_stderr, const std::string &line)
{
    r->hooks.say(r->hooks.context, to_stderr, line);
}

// The delay now, for bytes handed in from a retrace no machine has
// reached: past the front, which none runs beyond before this message
// comes.
static NetMessage delay_message(Relay *r)
{
    NetMessage m = message(NET_DELAY);
    m.delay = (uint8_t)r->delay;
    m.retrace = r->front + 1;
    return m;
}

static RelayConnection *connection(Relay *r, int id)
{
    auto c = r->connections.find(id);
    return c == r->connections.end() ? nullptr : &c->second;
}

static std::string who(const RelayConnection &c)
{
    return c.machine >= 0 ? machine_name(c.machine) : c.address;
}

static int member_of_session(const RelayConnection &c)
{
    return c.machine >= 0 && !c.cut;
}

void relay_init(Relay *r, const RelayStart &start, const RelayHooks &hooks)
{
    *r = Relay();
    r->start = start;
    r->hooks = hooks;
    lockstep_reset(&r->log);
    // The first machine's bytes of retrace R are those handed in since
    // retrace R - 1: the first come at retrace 1, for 1 + delay.
    r->front = 1 + (uint64_t)start.delay;
    r->delay = start.delay;
    r->delay_most = start.delay;
    r->period_us = 1000000 / 70;
}

// --- what is said ---

static void dropped(Relay *r, RelayConnection *c, unsigned kind, const std::string &line)
{
    if (net_dropped_say(&c->dropped, kind))
        say(r, 1, line);
}

static void say_unsaid(Relay *r, const RelayConnection &c)
{
    std::string line = net_dropped_summary(c.dropped, who(c));
    if (!line.empty())
        say(r, 1, line);
}

// A stranger cut off without a word from it.
static void quiet_stranger(Relay *r, const RelayConnection &c, const std::string &why)
{
    say(r, 1, c.address + " cut off: " + why);
}

// --- machines leaving ---

// The machine's stay ends where its bytes end; every machine releases the
// keys it held there.
static void leave(Relay *r, int machine)
{
    auto place = r->places.find(machine);
    if (place == r->places.end())
        return;
    LockstepStay *m = lockstep_latest_stay(&r->log, machine);
    std::string fault;
    if (!m || !lockstep_leave(&r->log, machine, m->known_to, &fault))
        say(r, 1, machine_name(machine) + " cannot leave: " + fault);
    RelayConnection *c = place->second.away ? nullptr : connection(r, place->second.connection);
    if (c)
        c->machine = -1;
    r->places.erase(place);
    say(r, 0, machine_name(machine) + " left");
}

// Cuts a misbehaving connection off; its machine leaves.
static void cut_off(Relay *r, int id, RelayConnection *c, const std::string &why)
{
    say(r, 1, who(*c) + " cut off: " + why);
    if (c->machine >= 0)
        leave(r, c->machine);
    r->hooks.disconnect(r->hooks.context, id, 0);
    c->cut = 1;
}

static void refuse(Relay *r, int id, RelayConnection *c, const std::string &reason)
{
    NetMessage m = message(NET_REFUSE);
    m.reason = reason.substr(0, NET_MAX_REASON);
    send_to(r, id, m);
    r->hooks.disconnect(r->hooks.context, id, 0);
    c->cut = 1;
    // The hosting machine's own connection is its owner's to speak of.
    if (!c->address.empty())
        say(r, 1, "refused " + c->address + ": " + reason);
}

// --- telling a machine of the stays, and sending it their bytes ---

// Nonzero while the connection has so much waiting to go that nothing more
// is made for it: a late joiner's log goes as it takes it.
static int window_full(Relay *r, int id)
{
    return r->hooks.window_full && r->hooks.window_full(r->hooks.context, id);
}

// The first retrace a machine lacks some other machine's bytes for
// (LOCKSTEP_NEVER when it lacks none).
static uint64_t relay_front(const RelayConnection &c)
{
    uint64_t front = LOCKSTEP_NEVER;
    for (int i = 0; i < c.sent_count; i++)
        front = std::min(front, c.sent[i].to);
    return front;
}

// Notes that the connection has the stay's bytes up to a retrace.
static void set_sent(RelayConnection *c, uint32_t stay, uint64_t to)
{
    int i = 0;
    while (i < c->sent_count && c->sent[i].stay < stay)
        i++;
    if (i < c->sent_count && c->sent[i].stay == stay) {
        c->sent[i].to = to;
        return;
    }
    // One stay a machine number: there is always room (see RelayConnection).
    if (c->sent_count == NET_MAX_MACHINES)
        return;
    std::copy_backward(c->sent + i, c->sent + c->sent_count, c->sent + c->sent_count + 1);
    c->sent[i] = {stay, to};
    c->sent_count++;
}

// Stays a machine is not told of: those that ended before the retrace it
// came back at (it knows of them), and, to a machine new to the session,
// those that ended without a key (nothing of them reaches the game).
static int left_out(const RelayConnection &c, const LockstepStay &m)
{
    if (m.stay == c.stay || m.leave == LOCKSTEP_NEVER)
        return 0;
    return m.leave < c.resumed_at || (c.resumed_at == 0 && m.keys.empty());
}

static void tell_left(Relay *r, int id, const LockstepStay &m)
{
    NetMessage l = message(NET_LEFT);
    l.machine = (uint8_t)m.machine;
    l.retrace = m.leave;
    l.stay = m.stay;
    send_to(r, id, l);
}

// Tells a machine of each stay that ended where the bytes it has of the
// stay end, then of each stay that began by the first retrace it lacks
// bytes for, in the order of the stays. So it learns of a join before it
// can run that retrace, of a leave before it needs the leaving machine's
// bytes there, and of the end of a machine number's former stay before the
// next one.
static void tell_stays(Relay *r, int id, RelayConnection *c)
{
    int kept = 0;
    for (int i = 0; i < c->sent_count; i++) {
        const LockstepStay *m = lockstep_stay(&r->log, c->sent[i].stay);
        if (!m || c->sent[i].to >= m->leave) {
            if (m)
                tell_left(r, id, *m);
        } else {
            c->sent[kept++] = c->sent[i];
        }
    }
    c->sent_count = kept;
    std::vector<LockstepStay> &stays = r->log.stays;
    auto m = std::lower_bound(stays.begin(), stays.end(), c->told_to,
                              [](const LockstepStay &a, uint32_t n) { return a.stay < n; });
    for (; m != stays.end(); ++m) {
        if (left_out(*c, *m)) {
            c->told_to = m->stay + 1;
            continue;
        }
        if (m->join > relay_front(*c))
            break;
        NetMessage j = message(NET_JOINED);
        j.machine = (uint8_t)m->machine;
        j.retrace = m->join;
        j.stay = m->stay;
        send_to(r, id, j);
        c->told_to = m->stay + 1;
        if (m->stay == c->stay)
            continue;
        uint64_t has = std::max(m->join, c->resumed_at);
        if (has >= m->leave)
            tell_left(r, id, *m);
        else
            set_sent(c, m->stay, has);
    }
}

// The join of the first stay a machine has not been told of (LOCKSTEP_NEVER
// when none): no bytes past it go to the machine before it is told.
static uint64_t untold_join(Relay *r, const RelayConnection &c)
{
    for (auto m = std::lower_bound(
             r->log.stays.begin(), r->log.stays.end(), c.told_to,
             [](const LockstepStay &a, uint32_t n) { return a.stay < n; });
         m != r->log.stays.end(); ++m)
        if (!left_out(c, *m))
            return m->join;
    return LOCKSTEP_NEVER;
}

// End cut short, if need be, so that the stays' bytes from first on fit in
// one message: the retraces with bytes are taken in order, each with what
// its entries of all the stays take.
static uint64_t fitting_end(const LockstepStay *const *stays, int count, uint64_t first,
                            uint64_t end)
{
    std::map<uint64_t, std::vector<unsigned char>>::const_iterator next[NET_MAX_MACHINES];
    for (int i = 0; i < count; i++)
        next[i] = stays[i]->keys.lower_bound(first);
    size_t total = 0;
    for (;;) {
        uint64_t retrace = end;
        for (int i = 0; i < count; i++)
            if (next[i] != stays[i]->keys.end())
                retrace = std::min(retrace, next[i]->first);
        if (retrace == end)
            return end;
        for (int i = 0; i < count; i++)
            if (next[i] != stays[i]->keys.end() && next[i]->first == retrace)
                total += 3 + (next[i]++)->second.size();
        if (total > BUNDLE_ENTRY_BYTES)
            return retrace;
    }
}

// Sends a machine the given stays' bytes from first up to end (or less, to
// fit one message) in one message.
static void send_bundle(Relay *r, int id, RelayConnection *c, const uint32_t *which, int count,
                        uint64_t first, uint64_t end)
{
    const LockstepStay *part_of[NET_MAX_MACHINES];
    for (int i = 0; i < count; i++)
        part_of[i] = lockstep_stay(&r->log, which[i]);
    std::sort(part_of, part_of + count, [](const LockstepStay *a, const LockstepStay *b) {
        return a->machine < b->machine;
    });
    end = fitting_end(part_of, count, first, end);
    // The bundle kept in the relay is filled in place: its parts and their
    // entries keep their memory from one bundle to the next.
    NetMessage &bundle = r->bundle;
    bundle.type = NET_BUNDLE;
    bundle.retrace = first;
    bundle.span = (uint32_t)(end - first);
    bundle.machines.resize((size_t)count);
    for (int i = 0; i < count; i++) {
        const LockstepStay *m = part_of[i];
        NetMachineKeys &part = bundle.machines[(size_t)i];
        part.machine = (uint8_t)m->machine;
        size_t entries = 0;
        for (auto k = m->keys.lower_bound(first); k != m->keys.end() && k->first < end; ++k) {
            if (part.keys.size() <= entries)
                part.keys.emplace_back();
            part.keys[entries].retrace = k->first;
            part.keys[entries].bytes.assign(k->second.begin(), k->second.end());
            entries++;
        }
        part.keys.resize(entries);
    }
    send_to(r, id, bundle);
    for (int i = 0; i < count; i++)
        set_sent(c, which[i], end);
}

// A machine alone in the session hears no other machine's bytes, which
// would tell it how far the session is settled: it is told how far its own
// are taken instead, so that it runs no retrace a machine may still join at.
static void confirm_taken(Relay *r, int id, RelayConnection *c)
{
    if (r->places.size() != 1 || !r->places.count(c->machine))
        return;
    uint64_t known_to = lockstep_latest_stay(&r->log, c->machine)->known_to;
    if (known_to <= c->taken_told)
        return;
    NetMessage taken = message(NET_TAKEN);
    taken.retrace = known_to;
    send_to(r, id, taken);
    c->taken_told = known_to;
}

// One message for the stays whose bytes run from the same retrace to the
// same (end: where each stay of c->sent goes up to), the runs in the order
// of their first and last retraces, the stays of each in the order of
// c->sent.
static void send_runs(Relay *r, int id, RelayConnection *c, const uint64_t *end)
{
    int count = c->sent_count, done[NET_MAX_MACHINES] = {};
    RelaySent from[NET_MAX_MACHINES];
    std::copy(c->sent, c->sent + count, from);
    for (;;) {
        int first = -1;
        for (int i = 0; i < count; i++)
            if (!done[i] && end[i] > from[i].to &&
                (first < 0 || std::make_pair(from[i].to, end[i]) <
                                  std::make_pair(from[first].to, end[first])))
                first = i;
        if (first < 0)
            return;
        uint32_t which[NET_MAX_MACHINES];
        int run = 0;
        for (int i = 0; i < count; i++)
            if (!done[i] && from[i].to == from[first].to && end[i] == end[first]) {
                which[run++] = from[i].stay;
                done[i] = 1;
            }
        send_bundle(r, id, c, which, run, from[first].to, end[first]);
    }
}

// Sends a machine the bytes it can have, one message per run of retraces
// with every other machine's bytes in it. The bytes of a retrace go once
// all machines' are here; while one machine's are late, the others' wait
// a little, then go without them (at once when forced).
static void relay_to(Relay *r, int id, RelayConnection *c, uint64_t now, int force)
{
    for (;;) {
        if (window_full(r, id))
            return;
        tell_stays(r, id, c);
        uint64_t untold = untold_join(r, *c);
        // Where each stay's bytes go up to now, in the order of c->sent: at
        // most as far as they are known, as the join of a stay the machine
        // was not told of, and as one message spans.
        uint64_t end[NET_MAX_MACHINES];
        int any = 0;
        uint64_t all_here = LOCKSTEP_NEVER;
        for (int i = 0; i < c->sent_count; i++) {
            const RelaySent &s = c->sent[i];
            uint64_t to = std::min({lockstep_stay(&r->log, s.stay)->known_to, untold,
                                    s.to + NET_MAX_SPAN});
            end[i] = to;
            any |= to > s.to;
            all_here = std::min(all_here, to);
        }
        if (!any) {
            c->holding = 0;
            confirm_taken(r, id, c);
            return;
        }
        if (all_here > relay_front(*c)) {
            // Each stay brought up to where all are here.
            for (int i = 0; i < c->sent_count; i++)
                end[i] = std::max(c->sent[i].to, all_here);
            c->holding = 0;
        } else if (!force) {
            // Late: the others' bytes wait a little, then go as far as they may.
            if (!c->holding) {
                c->holding = 1;
                c->held_since = now;
                return;
            }
            if (now - c->held_since < RELAY_LATE_NS)
                return;
            c->held_since = now;
        }
        send_runs(r, id, c, end);
    }
}

void relay_writable(Relay *r, int id, uint64_t now)
{
    RelayConnection *c = connection(r, id);
    if (c && member_of_session(*c))
        relay_to(r, id, c, now, 0);
}

static void relay_to_all(Relay *r, uint64_t now, int force)
{
    for (auto &c : r->connections)
        if (member_of_session(c.second))
            relay_to(r, c.first, &c.second, now, force);
}

void relay_flush(Relay *r)
{
    relay_to_all(r, 0, 1);
}

// --- hellos ---

// A machine number free from retrace on, or -1.
static int free_machine(Relay *r, uint64_t retrace)
{
    if (r->places.size() >= (size_t)NET_MAX_MACHINES)
        return -1;
    for (int machine = 0; machine < NET_MAX_MACHINES; machine++) {
        const LockstepStay *m = lockstep_latest_stay(&r->log, machine);
        if (!r->places.count(machine) && (!m || m->leave <= retrace))
            return machine;
    }
    return -1;
}

static void welcome(Relay *r, int id, RelayConnection *c, uint64_t now)
{
    if (r->next_stay == UINT32_MAX) {
        refuse(r, id, c, "the session has seen too many machines");
        return;
    }
    uint64_t join = r->front;
    int machine = free_machine(r, join);
    if (machine < 0) {
        refuse(r, id, c, "the session is full: six machines play already");
        return;
    }
    uint64_t token;
    if (!r->hooks.secret(r->hooks.context, &token)) {
        refuse(r, id, c,
               r->start.hub + " cannot make the secret of this machine's place: the system "
                              "gives no random numbers");
        return;
    }
    std::string fault;
    if (!lockstep_join(&r->log, machine, join, r->next_stay, &fault)) {
        refuse(r, id, c, fault);
        return;
    }
    RelayPlace place = {r->next_stay++, token, c->address, id, 0, 0};
    r->places[machine] = place;
    c->machine = machine;
    c->stay = place.stay;
    NetMessage w = message(NET_WELCOME);
    w.version = NET_PROTOCOL_VERSION;
    w.machine = (uint8_t)machine;
    w.stay = place.stay;
    w.token = place.token;
    // The machine runs live from join - delay on, retrace 1 at the
    // earliest: in the session's first retraces, after the delay grew, it
    // starts with a shorter one and takes the session's at once.
    int delay = (int)std::min<uint64_t>((uint64_t)r->delay, join - 1);
    w.delay = (uint8_t)delay;
    w.players = (uint8_t)r->start.players;
    w.retrace = join - (uint64_t)delay;
    w.start = r->start.settings;
    send_to(r, id, w);
    if (delay != r->delay)
        send_to(r, id, delay_message(r));
    if (!c->address.empty())
        say(r, 0, machine_name(machine) + " joined from " + c->address);
    relay_to(r, id, c, now, 0);
}

// A machine whose connection broke takes its place again: it has run the
// retraces before hello.retrace, and is sent what it lacks from there.
static void take_back(Relay *r, int id, RelayConnection *c, const NetMessage &hello, uint64_t now)
{
    auto place = r->places.begin();
    while (place != r->places.end() &&
           (place->second.stay != hello.stay || place->second.token != hello.token))
        ++place;
    if (place == r->places.end()) {
        refuse(r, id, c, "its place in the session is gone");
        return;
    }
    // The former connection may not have been seen to break yet.
    RelayConnection *former = place->second.away ? nullptr : connection(r, place->second.connection);
    if (former && place->second.connection != id) {
        former->machine = -1;
        former->cut = 1;
        r->hooks.disconnect(r->hooks.context, place->second.connection, 1);
        r->connections.erase(place->second.connection);
    }
    int machine = place->first;
    place->second.connection = id;
    place->second.away = 0;
    place->second.address = c->address;
    c->machine = machine;
    c->stay = place->second.stay;
    c->told_to = 0;
    c->sent_count = 0;
    c->resumed_at = std::max<uint64_t>(hello.retrace, 1);
    NetMessage back = message(NET_RESUMED);
    back.machine = (uint8_t)machine;
    back.stay = c->stay;
    back.retrace = lockstep_latest_stay(&r->log, machine)->known_to;
    send_to(r, id, back);
    say(r, 0, machine_name(machine) + " is back from " + c->address);
    relay_to(r, id, c, now, 0);
}

static void hello(Relay *r, int id, RelayConnection *c, const NetMessage &msg, uint64_t now)
{
    std::string difference = net_version_difference(msg.version, r->start.hub);
    if (difference.empty())
        difference = data_difference(r->start.files, msg.files, r->start.owner);
    if (!difference.empty())
        refuse(r, id, c, difference);
    else if (msg.resume)
        take_back(r, id, c, msg, now);
    else
        welcome(r, id, c, now);
}

// --- a machine's messages ---

// Nonzero when the bytes were taken into the log.
static int take_input(Relay *r, int id, RelayConnection *c, const NetMessage &in)
{
    if (in.machine != c->machine) {
        cut_off(r, id, c, "it sent bytes as " + machine_name(in.machine));
        return 0;
    }
    // No machine runs further ahead of the others than their bytes let it.
    uint64_t limit = LOCKSTEP_NEVER;
    for (auto &p : r->places)
        if (p.first != c->machine)
            limit = std::min(limit, lockstep_latest_stay(&r->log, p.first)->known_to +
                                        (uint64_t)r->delay_most + 1);
    if (in.retrace + in.span > limit) {
        cut_off(r, id, c, "it sent bytes for retraces far ahead");
        return 0;
    }
    std::string fault;
    switch (lockstep_add(&r->log, in.machine, in.retrace, in.span, in.keys, &fault)) {
    case LOCKSTEP_TAKEN:
        r->front = std::max(r->front, in.retrace + in.span);
        return 1;
    case LOCKSTEP_REPLAYED:
        dropped(r, c, DROP_REPEATED, "dropped a repeated message: " + fault);
        break;
    case LOCKSTEP_REFUSED:
        cut_off(r, id, c, fault);
        break;
    }
    return 0;
}

// "machine 2", "machines 1 and 3", "machines 1, 2 and 3".
static std::string machines_named(const std::vector<int> &machines)
{
    if (machines.size() == 1)
        return machine_name(machines[0]);
    std::string list = "machines ";
    for (size_t i = 0; i < machines.size(); i++)
        list += (i == 0 ? "" : i + 1 == machines.size() ? " and " : ", ") +
                std::to_string(machines[i] + 1);
    return list;
}

// The session stops everywhere: the machines' screens differ.
static void desync(Relay *r, uint64_t retrace, const std::vector<int> &machines)
{
    if (r->desynced)
        return;
    r->desynced = 1;
    r->desync_at = retrace;
    r->desync_who = machines_named(machines);
    NetMessage m = message(NET_DESYNC);
    m.retrace = retrace;
    for (auto &c : r->connections)
        if (member_of_session(c.second))
            send_to(r, c.first, m);
}

// A machine whose screen differs from most others' is told so and cut off;
// the others play on.
static void cut_off_differing(Relay *r, int machine, uint64_t retrace)
{
    auto place = r->places.find(machine);
    if (place == r->places.end())
        return;
    std::string why = "its screen differed from the others' at retrace " + std::to_string(retrace);
    RelayConnection *c = place->second.away ? nullptr : connection(r, place->second.connection);
    if (!c) {
        say(r, 1, machine_name(machine) + " " + why);
        leave(r, machine);
        return;
    }
    NetMessage m = message(NET_DESYNC);
    m.retrace = retrace;
    send_to(r, place->second.connection, m);
    cut_off(r, place->second.connection, c, why);
}

// The screens of one retrace: all alike, or a digest most share (of three
// or more) and the machines without it are cut off, or the game stops.
static void judge_screens(Relay *r, uint64_t retrace, const std::map<int, uint64_t> &given)
{
    std::map<uint64_t, size_t> votes;
    for (auto &g : given)
        votes[g.second]++;
    if (votes.size() <= 1)
        return;
    auto most = votes.begin();
    for (auto v = votes.begin(); v != votes.end(); ++v)
        if (v->second > most->second)
            most = v;
    std::vector<int> differing, all;
    for (auto &g : given) {
        all.push_back(g.first);
        if (g.second != most->first)
            differing.push_back(g.first);
    }
    if (given.size() < 3 || 2 * most->second <= given.size()) {
        desync(r, retrace, all);
        return;
    }
    for (int machine : differing)
        cut_off_differing(r, machine, retrace);
}

// Nonzero once every machine present that ran the retrace has given its
// screen's digest.
static int all_screens_given(Relay *r, uint64_t retrace, const std::map<int, uint64_t> &given)
{
    for (auto &p : r->places)
        if (!p.second.away && lockstep_latest_stay(&r->log, p.first)->join <= retrace &&
            !given.count(p.first))
            return 0;
    return 1;
}

// A machine's screen digest beside the others' of the same retrace. A
// machine can only have run retraces before those its bytes are known to.
// The oldest retrace kept is judged on what it has when room is needed.
static void compare_digest(Relay *r, int machine, uint64_t retrace, uint64_t digest)
{
    if (retrace % NET_DIGEST_EVERY || retrace >= lockstep_latest_stay(&r->log, machine)->known_to)
        return;
    auto note = r->digests.find(retrace);
    if (note == r->digests.end()) {
        if (r->digests.size() >= RELAY_DIGESTS_KEPT) {
            if (retrace < r->digests.begin()->first)
                return;
            std::pair<uint64_t, std::map<int, uint64_t>> oldest = *r->digests.begin();
            r->digests.erase(r->digests.begin());
            judge_screens(r, oldest.first, oldest.second);
        }
        note = r->digests.insert({retrace, {}}).first;
    }
    note->second.insert({machine, digest});
    if (!all_screens_given(r, retrace, note->second))
        return;
    std::map<int, uint64_t> given;
    given.swap(note->second);
    r->digests.erase(note);
    judge_screens(r, retrace, given);
}

// --- the delay follows the round trips ---

static void fit_delay(Relay *r, uint64_t now);

// A round trip measured; the delay is fitted to the round trips as they
// come, not at every pass of the owner's loop.
static void take_pong(Relay *r, RelayConnection *c, const NetMessage &pong, uint64_t now)
{
    if (!c->ping_stamp || pong.stamp != c->ping_stamp)
        return; // an answer to a ping given up on
    c->round_trips.push_back({now, now - c->ping_sent_ns});
    c->ping_stamp = 0;
    r->period_us = pong.period_us;
    fit_delay(r, now);
}

// A machine's round trip of late: the shortest of the window's (the way
// itself) and twice the spread up to their lower quarter (jitter).
// A packet sent again after a loss holds up the next ones too and
// stretches many round trips by another one or two; a delay that covered
// those would cost every key all the time, so the longer ones do not count.
static uint64_t recent_round_trip(RelayConnection *c, uint64_t now)
{
    auto &trips = c->round_trips;
    trips.erase(std::remove_if(trips.begin(), trips.end(),
                               [now](const std::pair<uint64_t, uint64_t> &t) {
                                   return now - t.first > RELAY_ROUND_TRIP_WINDOW_NS;
                               }),
                trips.end());
    if (trips.empty())
        return 0;
    std::vector<uint64_t> lengths;
    for (auto &t : trips)
        lengths.push_back(t.second);
    auto quarter = lengths.begin() + (long)(lengths.size() / 4);
    std::nth_element(lengths.begin(), quarter, lengths.end());
    uint64_t shortest = *std::min_element(lengths.begin(), quarter + 1);
    return shortest + 2 * (*quarter - shortest);
}

// A ping is due when none is out and the last came back a while ago; one
// out for a whole window is given up on (a lost answer) and sent again.
static int ping_due(const RelayConnection &c, uint64_t now)
{
    if (c.ping_stamp)
        return now - c.ping_sent_ns >= RELAY_ROUND_TRIP_WINDOW_NS;
    return c.round_trips.empty() || now - c.round_trips.back().first >= RELAY_PING_EVERY_NS;
}

// Every machine but the hosting machine's own (which is no distance away).
static void send_pings(Relay *r, uint64_t now)
{
    for (auto &e : r->connections) {
        RelayConnection &c = e.second;
        if (!member_of_session(c) || c.address.empty() || !ping_due(c, now))
            continue;
        NetMessage ping = message(NET_PING);
        ping.stamp = ++r->pings;
        c.ping_stamp = ping.stamp;
        c.ping_sent_ns = now;
        send_to(r, e.first, ping);
    }
}

// The smallest delay in which every machine's bytes reach every other
// machine before it runs their retrace, and come back to it taken: the
// longest round trip through the relay, in retraces.
static int needed_delay(Relay *r, uint64_t now)
{
    uint64_t longest = 0;
    for (auto &e : r->connections)
        if (member_of_session(e.second) && !e.second.address.empty())
            longest = std::max(longest, recent_round_trip(&e.second, now));
    uint64_t period = (uint64_t)r->period_us * 1000;
    uint64_t delay = (longest + RELAY_DELAY_MARGIN_NS + period - 1) / period;
    return (int)std::min<uint64_t>(std::max<uint64_t>(delay, 1), NET_MAX_DELAY);
}

// Every machine hands its bytes in with the new delay from a retrace none
// of them has reached.
static void set_delay(Relay *r, int delay)
{
    r->delay = delay;
    r->delay_most = std::max(r->delay_most, delay);
    NetMessage m = delay_message(r);
    for (auto &c : r->connections)
        if (member_of_session(c.second))
            send_to(r, c.first, m);
}

// Raised at once when the round trips grow, lowered a retrace at a time
// once a smaller one has sufficed a while.
static void fit_delay(Relay *r, uint64_t now)
{
    if (r->start.delay_fixed)
        return;
    int need = needed_delay(r, now);
    if (need > r->delay) {
        set_delay(r, need);
        r->lower_since = 0;
    } else if (need == r->delay) {
        r->lower_since = 0;
    } else if (!r->lower_since) {
        r->lower_since = now;
    } else if (now - r->lower_since >= RELAY_LOWER_AFTER_NS) {
        set_delay(r, r->delay - 1);
        r->lower_since = now;
    }
}

// A message from a connection that may still send; the machines that may
// be sent more are served.
static void take_message(Relay *r, int id, RelayConnection *c, const NetMessage &msg,
                         uint64_t now)
{
    if (c->machine < 0) {
        if (msg.type == NET_HELLO)
            hello(r, id, c, msg, now);
        else
            cut_off(r, id, c, "it did not say hello first");
    } else if (msg.type == NET_INPUT) {
        if (take_input(r, id, c, msg)) {
            // Its own bytes are never sent back to a machine: only the
            // others may have more to be sent now.
            confirm_taken(r, id, c);
            for (auto &other : r->connections)
                if (other.first != id && member_of_session(other.second))
                    relay_to(r, other.first, &other.second, now, 0);
            return;
        }
    } else if (msg.type == NET_PONG) {
        take_pong(r, c, msg, now);
        return;
    } else if (msg.type == NET_DIGEST) {
        compare_digest(r, c->machine, msg.retrace, msg.digest);
    } else {
        dropped(r, c, DROP_UNEXPECTED,
                "dropped a message of type " + std::to_string(msg.type) + " from " + who(*c));
    }
    relay_to_all(r, now, 0);
}

void relay_received(Relay *r, int id, const unsigned char *data, size_t size, uint64_t now)
{
    RelayConnection *c = connection(r, id);
    if (!c || c->cut)
        return;
    NetMessage msg;
    std::string fault;
    if (net_decode(data, size, &msg, &fault)) {
        take_message(r, id, c, msg, now);
        return;
    }
    dropped(r, c, DROP_MALFORMED, "dropped a malformed message from " + who(*c) + ": " + fault);
    if (++c->malformed >= RELAY_MALFORMED_LIMIT)
        cut_off(r, id, c, "too many malformed messages");
    relay_to_all(r, now, 0);
}

void relay_received_message(Relay *r, int id, const NetMessage &msg, uint64_t now)
{
    RelayConnection *c = connection(r, id);
    if (c && !c->cut)
        take_message(r, id, c, msg, now);
}

// --- connections coming and going ---

// Strangers: connections that have not said hello and are not cut off.
static int stranger(const RelayConnection &c)
{
    return c.machine < 0 && !c.cut && !c.address.empty();
}

// The oldest stranger (from ip, unless that is empty), or -1.
static int oldest_stranger(Relay *r, const std::string &ip, int *count)
{
    int oldest = -1;
    *count = 0;
    for (auto &c : r->connections) {
        if (!stranger(c.second) || (!ip.empty() && c.second.ip != ip))
            continue;
        ++*count;
        if (oldest < 0 || c.second.arrival < r->connections[oldest].arrival)
            oldest = c.first;
    }
    return oldest;
}

// A stranger gives way at once: its place is another's.
static void make_way(Relay *r, int id)
{
    RelayConnection c = r->connections[id];
    r->connections.erase(id);
    r->hooks.disconnect(r->hooks.context, id, 1);
    quiet_stranger(r, c, "it made way for a newer connection");
}

void relay_arrived(Relay *r, int id, const std::string &address, uint64_t now)
{
    RelayConnection c = RelayConnection();
    c.address = address;
    c.ip = net_address_ip(address);
    c.arrived_ns = now;
    c.arrival = r->arrivals++;
    c.machine = -1;
    r->connections[id] = c;
    if (address.empty())
        return;
    int count;
    int oldest = oldest_stranger(r, c.ip, &count);
    if (count > RELAY_STRANGERS_PER_ADDRESS)
        make_way(r, oldest);
    oldest = oldest_stranger(r, "", &count);
    if (count > RELAY_STRANGERS)
        make_way(r, oldest);
}

// Nonzero once the machine sent a key byte for a retrace: a machine that
// never did holds no place while away, or strangers that say hello and
// vanish could keep a session full.
static int played(Relay *r, int machine)
{
    const LockstepStay *m = lockstep_latest_stay(&r->log, machine);
    return m && m->known_to > m->join;
}

void relay_gone(Relay *r, int id, int lost, uint64_t now)
{
    RelayConnection *c = connection(r, id);
    if (!c)
        return;
    say_unsaid(r, *c);
    if (member_of_session(*c)) {
        RelayPlace &place = r->places[c->machine];
        if (lost && !played(r, c->machine)) {
            say(r, 0, machine_name(c->machine) + " lost its connection before it played");
            leave(r, c->machine);
        } else if (lost) {
            place.away = 1;
            place.away_since = now;
            say(r, 0, machine_name(c->machine) + " lost its connection; its place is kept for " +
                          std::to_string(RELAY_AWAY_NS / 1000000000ULL) + " s");
        } else {
            leave(r, c->machine);
        }
    }
    r->connections.erase(id);
    relay_to_all(r, now, 0);
}

// Forgets the stays that ended without a key once every machine present has
// certainly run past their end: none of them needs to hear of them again,
// and no machine joining later is told of them.
static void prune(Relay *r)
{
    uint64_t passed = LOCKSTEP_NEVER;
    for (auto &p : r->places) {
        uint64_t known_to = lockstep_latest_stay(&r->log, p.first)->known_to;
        uint64_t lag = (uint64_t)r->delay_most + 1;
        passed = std::min(passed, known_to > lag ? known_to - lag : 0);
    }
    std::vector<LockstepStay> &stays = r->log.stays;
    stays.erase(std::remove_if(stays.begin(), stays.end(),
                               [passed](const LockstepStay &m) {
                                   return m.leave != LOCKSTEP_NEVER && m.keys.empty() &&
                                          m.leave < passed;
                               }),
                stays.end());
}

void relay_tick(Relay *r, uint64_t now)
{
    std::vector<int> silent;
    for (auto &c : r->connections)
        if (stranger(c.second) && now - c.second.arrived_ns >= RELAY_HELLO_WAIT_NS)
            silent.push_back(c.first);
    for (int id : silent) {
        quiet_stranger(r, r->connections[id], "it did not say hello in time");
        r->connections[id].cut = 1;
        r->hooks.disconnect(r->hooks.context, id, 0);
    }
    std::vector<int> gone;
    for (auto &p : r->places)
        if (p.second.away && now - p.second.away_since >= RELAY_AWAY_NS)
            gone.push_back(p.first);
    for (int machine : gone) {
        say(r, 0, machine_name(machine) + " did not come back in time");
        leave(r, machine);
    }
    send_pings(r, now);
    int pruned = now >= r->prune_due_ns;
    if (pruned) {
        prune(r);
        r->prune_due_ns = now + PRUNE_EVERY_NS;
    }
    // Every other change was relayed when it came: unless the session
    // changed here, only the bytes held for a late machine may be due.
    int changed = !silent.empty() || !gone.empty() || pruned;
    for (auto &c : r->connections)
        if (member_of_session(c.second) && (changed || c.second.holding))
            relay_to(r, c.first, &c.second, now, 0);
}

std::vector<RelayMember> relay_members(const Relay *r)
{
    std::vector<RelayMember> list;
    for (auto &p : r->places)
        list.push_back({p.first, p.second.address, p.second.away});
    return list;
}
