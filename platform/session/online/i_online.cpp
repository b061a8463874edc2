// An online session: the machine's keyboard spans several machines. Every
// machine runs the whole game; they exchange only key bytes. The bytes this
// machine's keyboard makes at retrace N are sent to all and reach the game
// at retrace N + delay on every machine; before a retrace runs, every
// machine's bytes for it must have arrived.
//
// The hosting machine is the hub: joining machines connect to it, it checks
// them, relays the machines' bytes to each other, keeps the whole session's
// bytes for machines that join late, and compares the digests of the
// screens the machines send. Each joining machine gets one message for a
// run of retraces with every other machine's bytes in it, sent as soon as
// all of them are here (while one machine is late, the others' go on their
// own after a second). Everything that comes from the network is
// decoded strictly and fitted into the session's order before use.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "i_online.h"

#include "i_backend.h"
#include "i_config.h"
#include "i_frame.h"
#include "i_key_input.h"
#include "i_net.h"
#include "i_options.h"
#include "i_quit.h"
#include "i_timer.h"
#include "lockstep.h"

enum Role { ROLE_OFF, ROLE_HOST, ROLE_GUEST };

// Retraces between digests of the screen (about two seconds).
static const uint64_t DIGEST_EVERY = 128;
// Digests the host keeps for comparison.
static const size_t DIGESTS_KEPT = 64;
// How long a joining machine waits for the host's answers.
static const uint64_t HANDSHAKE_NS = 10000000000ULL;
// After this long without a machine's bytes, whom the game waits for is said.
static const uint64_t WAIT_NOTICE_NS = 2000000000ULL;
// A connection that has not said hello by then is cut off, so that silent
// connections cannot take the places of machines.
static const uint64_t HELLO_WAIT_NS = 3000000000ULL;
// Malformed messages a peer may send before it is cut off.
static const int MALFORMED_LIMIT = 20;
// Room for the retraces with bytes in one bundle of inputs, beside its
// header and the machines it lists.
static const size_t BUNDLE_ENTRY_BYTES = NET_MAX_MESSAGE - 12 - 3 * NET_MAX_MACHINES;
// When one machine's bytes are late this long, a joining machine is sent the
// others' bytes without them, so that it knows whom it waits for.
static const uint64_t LATE_NS = WAIT_NOTICE_NS / 2;

// What a joining machine has been told of a stay in the session.
enum Told { TOLD_NOTHING, TOLD_JOIN, TOLD_LEAVE };

struct Guest {
    int peer;
    int machine; // -1 until welcomed
    int malformed;
    int cut; // refused or cut off: nothing more is heard from it
    std::string address;
    uint64_t connected_ns;
    size_t stay; // its own stay in lockstep_members()
    // Per stay in lockstep_members(): what it has been told of the stay, and
    // the retrace up to which it has the stay's bytes.
    std::vector<unsigned char> told;
    std::vector<uint64_t> sent;
    uint64_t held_since; // real time since bytes for it wait for a late machine's; 0
};

static int role;
static int ended; // the session is over; keys stay with this machine
static int delay;
static int my_machine;
static uint64_t first_live; // guests: retraces before it are replayed
static int host_peer;       // guests: the hosting machine
static uint64_t next_tag;   // the retrace this machine's next bytes count for
static std::map<int, Guest> guests; // host: by peer number
static std::map<uint64_t, uint64_t> own_digests;
// Digests of machines ahead of the host: retrace -> machine -> digest.
static std::map<uint64_t, std::map<int, uint64_t>> early_digests;
static int host_malformed;
static uint64_t started_ns;
static uint64_t my_join;      // the first retrace this machine's bytes count for
static int synced;            // guests: the host's log has been taken in
// Bytes beyond what one retrace carries wait for the next.
static std::vector<unsigned char> carry;

// The backend the session runs on, and the machine's own clock.
static const Backend *inner;
static uint64_t machine_ns;
// In a window: real time minus machine time, while in step.
static int64_t pace_offset_ns;
static int pacing;
// Behind the real clock by more than this, the machine forgets the lost
// time rather than rush through it.
static const int64_t PACE_SLACK_NS = 100000000;

static int online_active(void)
{
    return role != ROLE_OFF && !ended;
}

// Nonzero while a joining machine replays the session so far: the retrace
// ahead comes before its first live one.
static int replaying(void)
{
    return role == ROLE_GUEST && !ended && I_RetraceCount() + 1 < first_live;
}

static uint64_t real_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

static std::string machine_name(int machine)
{
    return "machine " + std::to_string(machine + 1);
}

// Ends the session with a message; the game ends in order with the status.
static void end_session(const std::string &why, int status)
{
    if (ended)
        return;
    fprintf(stderr, "kivo: %s\n", why.c_str());
    ended = 1;
    system_request_quit(status, "network");
}

static void send_message(int peer, const NetMessage &msg)
{
    std::vector<unsigned char> packet;
    net_encode(msg, &packet);
    net_send(peer, packet);
}

// Host: to every welcomed machine.
static void broadcast(const NetMessage &msg)
{
    std::vector<unsigned char> packet;
    net_encode(msg, &packet);
    for (auto &g : guests)
        if (g.second.machine >= 0)
            net_send(g.first, packet);
}

static NetMessage message(uint8_t type)
{
    NetMessage m = NetMessage();
    m.type = type;
    return m;
}

// --- data files ---

static int fits_protocol(const std::string &name)
{
    if (name.empty() || name.size() > NET_MAX_NAME || name[0] == '.')
        return 0;
    for (unsigned char c : name)
        if (c < 0x21 || c > 0x7E || c == '/')
            return 0;
    return 1;
}

static uint64_t file_digest(const std::string &path)
{
    uint64_t h = NET_DIGEST_SEED;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return h;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        h = net_digest(buf, n, h);
    fclose(f);
    return h;
}

std::vector<NetFileDigest> online_data_digests(const std::string &folder)
{
    std::vector<NetFileDigest> files;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return files;
    while (struct dirent *e = readdir(dir)) {
        struct stat st;
        std::string name = e->d_name, path = folder + "/" + name;
        if (fits_protocol(name) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back({name, file_digest(path)});
    }
    closedir(dir);
    std::sort(files.begin(), files.end(),
              [](const NetFileDigest &a, const NetFileDigest &b) { return a.name < b.name; });
    if (files.size() > NET_MAX_FILES)
        files.resize(NET_MAX_FILES);
    return files;
}

// "" when the joining machine's files are the host's, else the first
// difference.
static std::string data_difference(const std::vector<NetFileDigest> &theirs)
{
    std::map<std::string, uint64_t> ours;
    for (const NetFileDigest &f : online_data_digests("."))
        ours[f.name] = f.digest;
    for (const NetFileDigest &f : theirs) {
        auto o = ours.find(f.name);
        if (o == ours.end())
            return "data file " + f.name + " is not on the hosting machine";
        if (o->second != f.digest)
            return "data file " + f.name + " differs from the hosting machine's";
        ours.erase(o);
    }
    if (!ours.empty())
        return "data file " + ours.begin()->first + " is missing on the joining machine";
    return "";
}

// --- screen digests ---

static uint64_t screen_digest(void)
{
    const unsigned char *indices, *dac6;
    int w, h;
    video_shown_indices(&indices, &dac6);
    video_shown_size(&w, &h);
    uint64_t d = net_digest(indices, (size_t)w * (size_t)h, NET_DIGEST_SEED);
    return net_digest(dac6, 768, d);
}

static void report_desync(uint64_t retrace)
{
    end_session("the machines' screens differ at retrace " + std::to_string(retrace) +
                    "; the game stops",
                1);
}

// Host: a machine's digest against the host's own for the same retrace.
static void compare_digest(int machine, uint64_t retrace, uint64_t digest)
{
    auto own = own_digests.find(retrace);
    if (own == own_digests.end()) {
        // No machine runs further ahead than the host's bytes let it; one
        // digest a machine and retrace is kept.
        if (retrace > lockstep_delivered() && retrace < next_tag + (uint64_t)delay &&
            retrace % DIGEST_EVERY == 0)
            early_digests[retrace][machine] = digest;
        return;
    }
    if (own->second != digest) {
        NetMessage m = message(NET_DESYNC);
        m.retrace = retrace;
        broadcast(m);
        net_flush();
        report_desync(retrace);
    }
}

static void take_digest(uint64_t retrace)
{
    if (retrace % DIGEST_EVERY || retrace < first_live)
        return;
    uint64_t d = screen_digest();
    if (role == ROLE_GUEST) {
        NetMessage m = message(NET_DIGEST);
        m.retrace = retrace;
        m.digest = d;
        send_message(host_peer, m);
        return;
    }
    own_digests[retrace] = d;
    if (own_digests.size() > DIGESTS_KEPT)
        own_digests.erase(own_digests.begin());
    auto early = early_digests.find(retrace);
    if (early != early_digests.end()) {
        std::map<int, uint64_t> list = early->second;
        early_digests.erase(early);
        for (auto &e : list)
            compare_digest(e.first, retrace, e.second);
    }
}

// --- the host's side ---

static void refuse(int peer, const std::string &reason)
{
    NetMessage m = message(NET_REFUSE);
    m.reason = reason.substr(0, NET_MAX_REASON);
    send_message(peer, m);
    net_disconnect(peer);
    guests[peer].cut = 1;
    printf("kivo: refused %s: %s\n", guests[peer].address.c_str(), reason.c_str());
}

// A machine number free from retrace on, or -1.
static int free_machine(uint64_t retrace)
{
    int present = 0;
    for (const LockstepMember &m : lockstep_members())
        present += m.leave == LOCKSTEP_NEVER;
    if (present >= NET_MAX_MACHINES)
        return -1;
    for (int machine = 0; machine < NET_MAX_MACHINES; machine++) {
        const LockstepMember *m = lockstep_member(machine);
        if (!m || m->leave <= retrace)
            return machine;
    }
    return -1;
}

// Host: whether a joining machine takes stay i's bytes now: another
// machine's stay that it has been told of and whose bytes it lacks.
static int relayed(const Guest &g, size_t i)
{
    return i != g.stay && g.told[i] == TOLD_JOIN && g.sent[i] < lockstep_members()[i].leave;
}

// Host: the first retrace a joining machine lacks bytes for (LOCKSTEP_NEVER
// when it lacks none).
static uint64_t relay_front(const Guest &g)
{
    uint64_t front = LOCKSTEP_NEVER;
    for (size_t i = 0; i < g.told.size(); i++)
        if (relayed(g, i))
            front = std::min(front, g.sent[i]);
    return front;
}

// Host: tells a joining machine of each stay that began by the first
// retrace it lacks bytes for, and of each stay whose bytes it has up to the
// stay's end. So it learns of a join before it can run that retrace, of a
// leave before it needs the leaving machine's bytes there, and of the end
// of a machine number's former stay before the next one.
static void tell_stays(Guest *g)
{
    const std::vector<LockstepMember> &stays = lockstep_members();
    g->told.resize(stays.size(), TOLD_NOTHING);
    g->sent.resize(stays.size(), 0);
    for (size_t i = 0; i < stays.size(); i++) {
        const LockstepMember &m = stays[i];
        if (g->told[i] == TOLD_NOTHING && m.join <= relay_front(*g)) {
            NetMessage j = message(NET_JOINED);
            j.machine = (uint8_t)m.machine;
            j.retrace = m.join;
            send_message(g->peer, j);
            g->told[i] = TOLD_JOIN;
            g->sent[i] = m.join;
        }
        if (g->told[i] == TOLD_JOIN && i != g->stay && g->sent[i] >= m.leave) {
            NetMessage l = message(NET_LEFT);
            l.machine = (uint8_t)m.machine;
            l.retrace = m.leave;
            send_message(g->peer, l);
            g->told[i] = TOLD_LEAVE;
        }
    }
}

// Host: end cut short, if need be, so that the stays' bytes from first on
// fit in one message.
static uint64_t fitting_end(const std::vector<const LockstepMember *> &stays, uint64_t first,
                            uint64_t end)
{
    std::map<uint64_t, size_t> bytes_at; // retrace -> bytes its entries take
    for (const LockstepMember *m : stays)
        for (auto k = m->keys.lower_bound(first); k != m->keys.end() && k->first < end; ++k)
            bytes_at[k->first] += 3 + k->second.size();
    size_t total = 0;
    for (auto &b : bytes_at) {
        total += b.second;
        if (total > BUNDLE_ENTRY_BYTES)
            return b.first;
    }
    return end;
}

// Host: sends a joining machine the given stays' bytes from first up to
// end (or less, to fit one message) in one message.
static void send_bundle(Guest *g, const std::vector<size_t> &which, uint64_t first, uint64_t end)
{
    const std::vector<LockstepMember> &stays = lockstep_members();
    std::vector<const LockstepMember *> part_of;
    for (size_t i : which)
        part_of.push_back(&stays[i]);
    std::sort(part_of.begin(), part_of.end(), [](const LockstepMember *a, const LockstepMember *b) {
        return a->machine < b->machine;
    });
    end = fitting_end(part_of, first, end);
    NetMessage bundle = message(NET_INPUTS);
    bundle.retrace = first;
    bundle.span = (uint32_t)(end - first);
    for (const LockstepMember *m : part_of) {
        NetMachineKeys part;
        part.machine = (uint8_t)m->machine;
        for (auto k = m->keys.lower_bound(first); k != m->keys.end() && k->first < end; ++k)
            part.keys.push_back({k->first, k->second});
        bundle.machines.push_back(part);
    }
    send_message(g->peer, bundle);
    for (size_t i : which)
        g->sent[i] = end;
}

// Host: how far each stay's bytes can go to a joining machine now: up to
// what is here of them, and not past a join it has not been told of.
// Returns 0 when nothing can go.
static int relay_ends(const Guest &g, std::vector<uint64_t> *can)
{
    const std::vector<LockstepMember> &stays = lockstep_members();
    uint64_t untold_join = LOCKSTEP_NEVER;
    for (size_t i = 0; i < stays.size(); i++)
        if (g.told[i] == TOLD_NOTHING)
            untold_join = std::min(untold_join, stays[i].join);
    can->assign(stays.size(), 0);
    int any = 0;
    for (size_t i = 0; i < stays.size(); i++) {
        if (!relayed(g, i))
            continue;
        (*can)[i] = std::min({stays[i].known_to, untold_join, g.sent[i] + NET_MAX_SPAN});
        any |= (*can)[i] > g.sent[i];
    }
    return any;
}

// Host: sends a joining machine the bytes it can have, one message per run
// of retraces with every other machine's bytes in it. The bytes of a
// retrace go once all machines' are here; while one machine's are late, the
// others' wait a little, then go without them.
static void relay_to(Guest *g)
{
    for (;;) {
        tell_stays(g);
        std::vector<uint64_t> can;
        if (!relay_ends(*g, &can)) {
            g->held_since = 0;
            return;
        }
        uint64_t all_here = LOCKSTEP_NEVER;
        for (size_t i = 0; i < can.size(); i++)
            if (relayed(*g, i))
                all_here = std::min(all_here, can[i]);
        std::vector<uint64_t> end(can.size(), 0);
        if (all_here > relay_front(*g)) {
            // Each stay brought up to where all are here.
            for (size_t i = 0; i < can.size(); i++)
                end[i] = relayed(*g, i) ? std::max(g->sent[i], all_here) : 0;
            g->held_since = 0;
        } else if (!g->held_since) {
            g->held_since = real_ns();
            return;
        } else if (real_ns() - g->held_since < LATE_NS) {
            return;
        } else {
            end = can;
            g->held_since = real_ns();
        }
        // One message for the stays whose bytes run from the same retrace
        // to the same.
        std::map<std::pair<uint64_t, uint64_t>, std::vector<size_t>> runs;
        for (size_t i = 0; i < end.size(); i++)
            if (relayed(*g, i) && end[i] > g->sent[i])
                runs[{g->sent[i], end[i]}].push_back(i);
        for (auto &r : runs)
            send_bundle(g, r.second, r.first.first, r.first.second);
    }
}

static void relay_to_all(void)
{
    for (auto &g : guests)
        if (g.second.machine >= 0)
            relay_to(&g.second);
}

static void welcome(Guest *g, const NetMessage &hello)
{
    if (hello.version != NET_PROTOCOL_VERSION) {
        refuse(g->peer, "protocol version " + std::to_string(hello.version) +
                            " differs from the hosting machine's " +
                            std::to_string(NET_PROTOCOL_VERSION));
        return;
    }
    std::string difference = data_difference(hello.files);
    if (!difference.empty()) {
        refuse(g->peer, difference);
        return;
    }
    uint64_t join = next_tag;
    int machine = free_machine(join);
    if (machine < 0) {
        refuse(g->peer, "the session is full: six machines play already");
        return;
    }
    NetMessage w = message(NET_WELCOME);
    w.version = NET_PROTOCOL_VERSION;
    w.machine = (uint8_t)machine;
    w.delay = (uint8_t)delay;
    w.retrace = join - (uint64_t)delay;
    w.start.bios_ticks = (uint32_t)machine_options.bios_ticks;
    w.start.cpu = (uint32_t)machine_options.cpu;
    w.start.video_kb = (uint32_t)machine_options.video_kb;
    w.start.no_svga = (uint8_t)machine_options.no_svga;
    w.start.no_vga = (uint8_t)machine_options.no_vga;
    const char *origin;
    const char *setup = I_ConfigText(&origin);
    w.start.setup = setup ? std::string(setup).substr(0, NET_MAX_SETUP) : "";
    send_message(g->peer, w);
    std::string fault;
    lockstep_join(machine, join, &fault);
    g->machine = machine;
    g->stay = lockstep_members().size() - 1;
    printf("kivo: %s joined from %s\n", machine_name(machine).c_str(), g->address.c_str());
}

static void guest_left(Guest *g)
{
    if (g->machine < 0)
        return;
    const LockstepMember *m = lockstep_member(g->machine);
    uint64_t at = m->known_to;
    std::string fault;
    lockstep_leave(g->machine, at, &fault);
    printf("kivo: %s left\n", machine_name(g->machine).c_str());
    g->machine = -1;
}

// Cuts a misbehaving machine off; it leaves as if its connection broke.
static void cut_off(Guest *g, const std::string &why)
{
    fprintf(stderr, "kivo: %s cut off: %s\n",
            g->machine >= 0 ? machine_name(g->machine).c_str() : g->address.c_str(), why.c_str());
    guest_left(g);
    net_disconnect(g->peer);
    g->cut = 1;
}

static void host_input(Guest *g, const NetMessage &in)
{
    if (in.machine != g->machine) {
        cut_off(g, "it sent bytes as " + machine_name(in.machine));
        return;
    }
    // No machine can run further ahead than the host's bytes let it.
    if (in.retrace + in.span > next_tag + (uint64_t)delay + 1) {
        cut_off(g, "it sent bytes for retraces far ahead");
        return;
    }
    std::string fault;
    switch (lockstep_add(in.machine, in.retrace, in.span, in.keys, &fault)) {
    case LOCKSTEP_TAKEN:
        break;
    case LOCKSTEP_REPLAYED:
        fprintf(stderr, "kivo: dropped a repeated message: %s\n", fault.c_str());
        break;
    case LOCKSTEP_REFUSED:
        cut_off(g, fault);
        break;
    }
}

static void host_received(Guest *g, const std::vector<unsigned char> &packet)
{
    NetMessage msg;
    std::string fault;
    if (g->cut)
        return;
    std::string who = g->machine >= 0 ? machine_name(g->machine) : g->address;
    if (!net_decode(packet.data(), packet.size(), &msg, &fault)) {
        fprintf(stderr, "kivo: dropped a malformed message from %s: %s\n", who.c_str(),
                fault.c_str());
        if (++g->malformed >= MALFORMED_LIMIT)
            cut_off(g, "too many malformed messages");
        return;
    }
    if (g->machine < 0) {
        if (msg.type == NET_HELLO)
            welcome(g, msg);
        else
            cut_off(g, "it did not say hello first");
        return;
    }
    if (msg.type == NET_INPUT)
        host_input(g, msg);
    else if (msg.type == NET_DIGEST)
        compare_digest(g->machine, msg.retrace, msg.digest);
    else
        fprintf(stderr, "kivo: dropped a message of type %d from %s\n", msg.type, who.c_str());
}

static void host_event(const NetEvent &ev)
{
    switch (ev.kind) {
    case NET_EVENT_CONNECTED:
        guests[ev.peer] = {ev.peer, -1, 0, 0, ev.address, real_ns(), 0, {}, {}, 0};
        break;
    case NET_EVENT_RECEIVED:
        if (guests.count(ev.peer))
            host_received(&guests[ev.peer], ev.data);
        break;
    case NET_EVENT_DISCONNECTED:
        if (guests.count(ev.peer)) {
            guest_left(&guests[ev.peer]);
            guests.erase(ev.peer);
        }
        break;
    }
}

static void cut_off_the_silent(void)
{
    for (auto &g : guests)
        if (g.second.machine < 0 && !g.second.cut &&
            real_ns() - g.second.connected_ns > HELLO_WAIT_NS)
            cut_off(&g.second, "it did not say hello in time");
}

// --- a joining machine's side ---

// One machine's part of a bundle from the host: 0 (with fault) when it does
// not fit the session's order.
static int take_bytes(const NetMachineKeys &part, uint64_t first, uint32_t span, std::string *fault)
{
    switch (lockstep_add(part.machine, first, span, part.keys, fault)) {
    case LOCKSTEP_TAKEN:
        break;
    case LOCKSTEP_REPLAYED:
        fprintf(stderr, "kivo: dropped a repeated message: %s\n", fault->c_str());
        break;
    case LOCKSTEP_REFUSED:
        return 0;
    }
    return 1;
}

static void guest_message(const NetMessage &msg)
{
    std::string fault;
    int ok = 1;
    switch (msg.type) {
    case NET_JOINED:
        ok = lockstep_join(msg.machine, msg.retrace, &fault);
        if (ok && msg.machine == my_machine && msg.retrace == my_join)
            synced = 1;
        else if (ok && synced)
            printf("kivo: %s joined\n", machine_name(msg.machine).c_str());
        break;
    case NET_LEFT:
        ok = lockstep_leave(msg.machine, msg.retrace, &fault);
        if (ok && synced)
            printf("kivo: %s left\n", machine_name(msg.machine).c_str());
        break;
    case NET_INPUTS:
        for (size_t i = 0; i < msg.machines.size() && ok; i++)
            ok = take_bytes(msg.machines[i], msg.retrace, msg.span, &fault);
        break;
    case NET_DESYNC:
        report_desync(msg.retrace);
        break;
    default:
        fprintf(stderr, "kivo: dropped a message of type %d from the hosting machine\n",
                msg.type);
    }
    if (!ok)
        end_session("the hosting machine broke the session's order: " + fault, 1);
}

static void guest_event(const NetEvent &ev)
{
    if (ev.kind == NET_EVENT_DISCONNECTED) {
        end_session("the hosting machine left (or the connection to it broke); the game ends", 0);
        return;
    }
    if (ev.kind != NET_EVENT_RECEIVED)
        return;
    NetMessage msg;
    std::string fault;
    if (!net_decode(ev.data.data(), ev.data.size(), &msg, &fault)) {
        fprintf(stderr, "kivo: dropped a malformed message from the hosting machine: %s\n",
                fault.c_str());
        if (++host_malformed >= MALFORMED_LIMIT)
            end_session("the hosting machine sends malformed messages; the game ends", 1);
        return;
    }
    guest_message(msg);
}

// Serves every event that has come, waiting up to timeout_ms for the first.
static void pump_network(int timeout_ms)
{
    NetEvent ev;
    while (!ended && net_poll(timeout_ms, &ev)) {
        if (role == ROLE_HOST)
            host_event(ev);
        else
            guest_event(ev);
        timeout_ms = 0;
    }
    if (role == ROLE_HOST) {
        cut_off_the_silent();
        if (!ended)
            relay_to_all();
    }
}

// --- the retrace step ---

// Serves the network and the window, sleeping about ms milliseconds.
static void serve_a_moment(int ms)
{
    pump_network(ms);
    inner->wait_until(inner->now_ns());
}

// Sends this machine's bytes of retrace, which count for retrace + delay.
// Bytes no key sends are left out (the other machines would refuse them);
// more than one retrace carries wait for the next.
static void hand_in(uint64_t retrace, const std::vector<unsigned char> &bytes)
{
    uint64_t tag = retrace + (uint64_t)delay;
    if (tag < next_tag)
        return; // a joining machine's keys count from its join on
    for (unsigned char b : bytes) {
        if (net_key_byte_valid(b))
            carry.push_back(b);
        else
            fprintf(stderr, "kivo: key byte %02X not sent: no key sends it\n", b);
    }
    NetMessage in = message(NET_INPUT);
    in.machine = (uint8_t)my_machine;
    in.retrace = tag;
    in.span = 1;
    if (!carry.empty()) {
        size_t n = std::min(carry.size(), NET_MAX_KEY_BYTES);
        in.keys.push_back({tag, std::vector<unsigned char>(carry.begin(), carry.begin() + n)});
        carry.erase(carry.begin(), carry.begin() + n);
    }
    std::string fault;
    lockstep_add(my_machine, tag, 1, in.keys, &fault);
    next_tag = tag + 1;
    if (role == ROLE_HOST)
        relay_to_all();
    else
        send_message(host_peer, in);
}

static std::string list_machines(const std::vector<int> &machines)
{
    std::string text;
    for (int m : machines)
        text += (text.empty() ? "" : ", ") + std::to_string(m + 1);
    return (machines.size() > 1 ? "machines " : "machine ") + text;
}

// Waits, serving the network and the window, until every machine's bytes
// for retrace are here, the session ends, or the user asks to quit.
static void wait_for(uint64_t retrace)
{
    uint64_t since = real_ns();
    int noticed = 0;
    while (!ended && !lockstep_ready(retrace)) {
        if (system_quit_pending()) {
            ended = 1;
            return;
        }
        if (!noticed && real_ns() - since > WAIT_NOTICE_NS) {
            std::string who = list_machines(lockstep_missing(retrace));
            printf("kivo: waiting for %s\n", who.c_str());
            inner->show_status(("waiting for " + who).c_str());
            noticed = 1;
        }
        serve_a_moment(1);
    }
    if (noticed)
        inner->show_status(nullptr);
}

// The keyboard's seam: bytes holds this machine's bytes of this retrace and
// becomes every machine's bytes for it.
static void exchange(uint64_t retrace, std::vector<unsigned char> *bytes)
{
    if (!online_active())
        return;
    pump_network(0);
    while (role == ROLE_GUEST && !synced && !ended && !system_quit_pending())
        serve_a_moment(1);
    if (!online_active())
        return;
    hand_in(retrace, *bytes);
    net_flush();
    bytes->clear();
    take_digest(retrace);
    wait_for(retrace);
    if (ended)
        return;
    lockstep_deliver(retrace, bytes);
}

// --- start and end ---

static void start_host(void)
{
    int port;
    if (net_listen(machine_options.host_port, &port) != 0)
        exit(1);
    printf("kivo: hosting on port %d\n", port);
    role = ROLE_HOST;
    my_machine = 0;
    // The bytes of retrace R are those handed in since retrace R - 1; the
    // first come at retrace 1.
    next_tag = my_join = 1 + (uint64_t)delay;
    std::string fault;
    lockstep_join(0, my_join, &fault);
}

// Holds the start until the given number of machines are here.
static void hold_for_players(void)
{
    int wanted = machine_options.players;
    int shown_for = 0; // machines present when the wait was last shown
    for (;;) {
        int present = 1;
        for (auto &g : guests)
            present += g.second.machine >= 0;
        if (present >= wanted) {
            inner->show_status(nullptr);
            return;
        }
        if (shown_for != present) {
            std::string more = std::to_string(wanted - present) + " more machine" +
                               (wanted - present > 1 ? "s" : "");
            if (!shown_for)
                printf("kivo: waiting for %s\n", more.c_str());
            inner->show_status(("waiting for " + more).c_str());
        }
        shown_for = present;
        system_serve_quit();
        serve_a_moment(10);
    }
}

static void handshake_fault(const std::string &where, const std::string &why)
{
    fprintf(stderr, "kivo: cannot join %s: %s\n", where.c_str(), why.c_str());
    exit(1);
}

// Waits up to the handshake's time for one event from the host.
static NetEvent next_host_event(const std::string &where)
{
    NetEvent ev;
    uint64_t deadline = real_ns() + HANDSHAKE_NS;
    while (real_ns() < deadline) {
        system_serve_quit();
        if (net_poll(10, &ev))
            return ev;
    }
    handshake_fault(where, "no answer");
    return ev;
}

static void take_start_settings(const NetMessage &w)
{
    MachineOptions &o = machine_options;
    o.cpu = (int)w.start.cpu;
    o.video_kb = (int)std::min<uint32_t>(w.start.video_kb, 1 << 20);
    o.no_svga = w.start.no_svga;
    o.no_vga = w.start.no_vga;
    o.bios_ticks = w.start.bios_ticks;
    // The game starts with the host's set-up (the game's own when the host
    // has none, whatever this machine's script brings), and this machine's
    // own stays as it was.
    if (w.start.setup.empty())
        o.no_config = 1;
    o.script_setup_given = !w.start.setup.empty();
    o.script_setup = w.start.setup;
}

static void start_guest(void)
{
    const MachineOptions &o = machine_options;
    std::string where = o.join_host + ":" + std::to_string(o.join_port);
    host_peer = net_connect(o.join_host.c_str(), o.join_port);
    if (host_peer < 0)
        exit(1);
    if (next_host_event(where).kind != NET_EVENT_CONNECTED)
        handshake_fault(where, "no answer");
    NetMessage hello = message(NET_HELLO);
    hello.version = NET_PROTOCOL_VERSION;
    hello.files = online_data_digests(".");
    send_message(host_peer, hello);
    NetEvent ev = next_host_event(where);
    NetMessage w;
    std::string fault;
    if (ev.kind != NET_EVENT_RECEIVED)
        handshake_fault(where, "the hosting machine closed the connection");
    if (!net_decode(ev.data.data(), ev.data.size(), &w, &fault))
        handshake_fault(where, "malformed answer: " + fault);
    if (w.type == NET_REFUSE)
        handshake_fault(where, w.reason);
    if (w.type != NET_WELCOME || w.version != NET_PROTOCOL_VERSION)
        handshake_fault(where, "unexpected answer");
    take_start_settings(w);
    role = ROLE_GUEST;
    my_machine = w.machine;
    delay = w.delay;
    first_live = w.retrace;
    next_tag = my_join = first_live + (uint64_t)delay;
    printf("kivo: joined %s as %s\n", where.c_str(), machine_name(my_machine).c_str());
}

// --- the session's backend: the machine's clock is its own, in step with
// the others; a window only keeps it in pace with the real clock ---

static int online_backend_start(void)
{
    return inner->start();
}

static uint32_t online_backend_start_ticks(void)
{
    return (uint32_t)machine_options.bios_ticks;
}

static uint64_t online_backend_now_ns(void)
{
    return machine_ns;
}

// Waits until the real clock reaches machine time (never for a headless
// machine, whose backend clock is virtual too).
static void keep_pace(void)
{
    int64_t real = (int64_t)inner->now_ns();
    if (!pacing || real - (int64_t)machine_ns > pace_offset_ns + PACE_SLACK_NS) {
        pace_offset_ns = real - (int64_t)machine_ns;
        pacing = 1;
    }
    inner->wait_until((uint64_t)((int64_t)machine_ns + pace_offset_ns));
}

// A joining machine replays the session so far as fast as it can, serving
// the window's events meanwhile.
static uint64_t online_backend_wait_until(uint64_t target_ns)
{
    if (target_ns > machine_ns)
        machine_ns = target_ns;
    if (replaying()) {
        pacing = 0;
        inner->wait_until(inner->now_ns());
    } else {
        keep_pace();
    }
    return machine_ns;
}

static void online_backend_play_audio_to(uint64_t ns)
{
    inner->play_audio_to(ns);
}

static void online_backend_retrace_passed(uint64_t retrace, uint64_t at_ns)
{
    inner->retrace_passed(retrace, at_ns);
}

static void online_backend_present(void)
{
    if (!replaying())
        inner->present();
}

static void online_backend_shut_down(void)
{
    inner->shut_down();
}

// Key names come from the game's own table: a name from one machine's
// keyboard layout on the screen would make it differ from the others'.
static const char *online_backend_layout_key_name(int)
{
    return nullptr;
}

static void online_backend_show_status(const char *status)
{
    inner->show_status(status);
}

static const Backend online_backend = {
    online_backend_start,         online_backend_start_ticks,    online_backend_now_ns,
    online_backend_wait_until,    online_backend_play_audio_to, online_backend_retrace_passed,
    online_backend_present,       online_backend_shut_down,      online_backend_layout_key_name,
    online_backend_show_status,
};

const Backend *online_connect(const Backend *backend)
{
    const MachineOptions &o = machine_options;
    if (o.host_port < 0 && o.join_host.empty())
        return backend;
    inner = backend;
    lockstep_reset();
    delay = o.delay;
    started_ns = real_ns();
    if (o.host_port >= 0) {
        if (machine_options.bios_ticks < 0)
            machine_options.bios_ticks = inner->start_ticks();
        start_host();
    } else {
        start_guest();
    }
    keyboard_set_exchange(exchange);
    return &online_backend;
}

void online_hold(void)
{
    if (role == ROLE_HOST)
        hold_for_players();
}

void online_shutdown(void)
{
    if (role == ROLE_OFF)
        return;
    uint64_t sent, received;
    net_traffic(&sent, &received);
    double seconds = (double)(real_ns() - started_ns) / 1e9;
    printf("kivo: network traffic: %llu bytes sent, %llu received in %.1f s (%.0f bytes/s)\n",
           (unsigned long long)sent, (unsigned long long)received, seconds,
           seconds > 0 ? (double)(sent + received) / seconds : 0.0);
    net_close();
    role = ROLE_OFF;
}
