// A load client for the room server: R rooms of six simulated machines,
// each machine sending its keys every retrace at 60 Hz (a key pressed or
// released now and then) as the program does, over the program's own
// WebSocket transport. Like the program, a machine hands in its bytes for
// retrace r + delay before it runs retrace r, and runs r only once every
// other machine's bytes of r are here: a machine they reach late falls
// behind and waits. Prints the relay latency (the time from a retrace's
// inputs going out to a machine having every other machine's bytes of it)
// and how often a machine had them later than it needed them (later than
// the input delay).
//
//   room_load HOST:PORT ROOMS SECONDS
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net_ws.h"
#include "net_protocol.h"

static const int MACHINES = 6;
static const int DELAY = 6;
static const int HZ = 60;
static const uint64_t SETUP_NS = 60000000000ULL;

struct SimMachine {
    int room;
    int peer;
    int machine = -1;         // once welcomed
    uint64_t known[MACHINES]; // per machine: its bytes are here up to this retrace
    uint64_t complete_to;     // every other machine's bytes are here up to this
    uint64_t next_retrace;    // the retrace it runs next
};

struct SimRoom {
    std::string code;
    std::vector<int> members;      // indices into machines
    std::vector<uint64_t> sent_ns; // by retrace tag: when its inputs went out
};

static std::vector<SimMachine> machines;
static std::vector<SimRoom> rooms;
static std::vector<int> by_peer;
static std::vector<double> latencies_ms;
static long behind, closed;
static uint64_t start_ns;

static uint64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

static void send_message(int peer, const NetMessage &m)
{
    std::vector<unsigned char> packet;
    net_encode(m, &packet);
    ws_net_send(peer, packet);
}

static NetMessage hello(void)
{
    NetMessage m = NetMessage();
    m.type = NET_HELLO;
    m.version = NET_PROTOCOL_VERSION;
    return m;
}

// A retrace's inputs count as received by a machine once every other
// machine's bytes of it are here.
static void note_complete(SimMachine *m, uint64_t now)
{
    uint64_t to = ~0ULL;
    for (int k : rooms[(size_t)m->room].members)
        if (machines[(size_t)k].machine != m->machine)
            to = std::min(to, m->known[machines[(size_t)k].machine]);
    const std::vector<uint64_t> &sent = rooms[(size_t)m->room].sent_ns;
    for (uint64_t r = std::max<uint64_t>(m->complete_to, 1 + DELAY); r < to && r < sent.size();
         r++) {
        if (!sent[r])
            continue;
        double ms = (double)(now - sent[r]) / 1e6;
        latencies_ms.push_back(ms);
        if (ms > 1000.0 * DELAY / HZ)
            behind++;
    }
    m->complete_to = std::max(m->complete_to, to);
}

static void take(SimMachine *m, const NetMessage &msg, uint64_t now)
{
    SimRoom &room = rooms[(size_t)m->room];
    switch (msg.type) {
    case NET_ROOM:
        room.code = msg.room;
        break;
    case NET_WELCOME:
        m->machine = msg.machine;
        break;
    case NET_INPUTS:
        for (const NetMachineKeys &part : msg.machines)
            m->known[part.machine] = msg.retrace + msg.span;
        note_complete(m, now);
        break;
    case NET_REFUSE:
        fprintf(stderr, "room_load: refused: %s\n", msg.reason.c_str());
        exit(1);
    }
}

static void serve(int ms)
{
    NetEvent ev;
    uint64_t now = now_ns();
    while (ws_net_poll(ms, &ev)) {
        ms = 0;
        if (ev.peer < 0 || ev.peer >= (int)by_peer.size())
            continue;
        SimMachine *m = &machines[(size_t)by_peer[(size_t)ev.peer]];
        if (ev.kind == NET_EVENT_DISCONNECTED) {
            if (closed++ < 5)
                fprintf(stderr, "room_load: a connection closed: %s\n", ev.reason.c_str());
        } else if (ev.kind == NET_EVENT_RECEIVED) {
            NetMessage msg;
            std::string fault;
            if (net_decode(ev.data.data(), ev.data.size(), &msg, &fault))
                take(m, msg, now);
        }
    }
}

static int connect_machine(int room)
{
    SimMachine m;
    m.room = room;
    m.peer = -1;
    memset(m.known, 0, sizeof m.known);
    m.complete_to = 1 + DELAY;
    m.next_retrace = 1;
    machines.push_back(m);
    return (int)machines.size() - 1;
}

// Opens the rooms and brings six machines into each; 0 when that did not
// happen in time.
static int fill_rooms(const std::string &url, int count)
{
    uint64_t deadline = now_ns() + SETUP_NS;
    for (int r = 0; r < count; r++) {
        rooms.push_back(SimRoom());
        int k = connect_machine(r);
        rooms[(size_t)r].members.push_back(k);
        machines[(size_t)k].peer = ws_net_connect(url.c_str());
        by_peer.resize((size_t)machines[(size_t)k].peer + 1, -1);
        by_peer[(size_t)machines[(size_t)k].peer] = k;
        send_message(machines[(size_t)k].peer, hello());
        NetMessage create = NetMessage();
        create.type = NET_CREATE;
        create.delay = DELAY;
        create.players = MACHINES;
        send_message(machines[(size_t)k].peer, create);
    }
    while (now_ns() < deadline) {
        serve(10);
        int ready = 1;
        for (int r = 0; r < count; r++) {
            SimRoom &room = rooms[(size_t)r];
            if (room.code.empty() || room.members.size() >= MACHINES) {
                ready &= room.members.size() >= MACHINES;
                continue;
            }
            ready = 0;
            while (room.members.size() < MACHINES) {
                int k = connect_machine(r);
                room.members.push_back(k);
                int peer = ws_net_connect(url.c_str());
                machines[(size_t)k].peer = peer;
                by_peer.resize((size_t)peer + 1, -1);
                by_peer[(size_t)peer] = k;
                send_message(peer, hello());
                NetMessage enter = NetMessage();
                enter.type = NET_ENTER;
                enter.room = room.code;
                send_message(peer, enter);
            }
        }
        for (const SimMachine &m : machines)
            ready &= m.machine >= 0;
        if (ready)
            return 1;
    }
    return 0;
}

// Every machine runs the retraces up to `due` that it may: before each, it
// hands in its bytes for that retrace + delay (one retrace; a key pressed or
// released now and then), and it runs a retrace once every other
// machine's bytes of it are here.
static void run_to(uint64_t due)
{
    uint64_t now = now_ns();
    for (SimMachine &m : machines) {
        while (m.next_retrace <= due && m.complete_to >= m.next_retrace) {
            uint64_t tag = m.next_retrace + DELAY;
            NetMessage in = NetMessage();
            in.type = NET_INPUT;
            in.machine = (uint8_t)m.machine;
            in.retrace = tag;
            in.span = 1;
            if ((tag + (uint64_t)m.machine * 5) % 30 == 0)
                in.keys.push_back({tag, {(unsigned char)(tag % 60 == 0 ? 0x1E : 0x9E)}});
            send_message(m.peer, in);
            std::vector<uint64_t> &sent = rooms[(size_t)m.room].sent_ns;
            if (sent.size() <= tag)
                sent.resize(tag + 1, 0);
            // The retrace's inputs are out when the last of them is.
            sent[tag] = now;
            m.next_retrace++;
        }
    }
    ws_net_flush();
}

static double percentile(std::vector<double> &v, double p)
{
    if (v.empty())
        return 0;
    size_t i = std::min(v.size() - 1, (size_t)(p * (double)v.size()));
    std::nth_element(v.begin(), v.begin() + (long)i, v.end());
    return v[i];
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: room_load HOST:PORT ROOMS SECONDS\n");
        return 2;
    }
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    std::string url = std::string("ws://") + argv[1] + NET_ROOMS_PATH;
    int count = atoi(argv[2]);
    double seconds = atof(argv[3]);
    if (!fill_rooms(url, count)) {
        fprintf(stderr, "room_load: the rooms were not filled in time\n");
        return 1;
    }
    // The machines' first bytes are those of retrace 1, tagged 1 + delay.
    start_ns = now_ns();
    uint64_t retraces = (uint64_t)(seconds * HZ);
    for (uint64_t r = 1; r <= retraces; r++) {
        run_to(r);
        uint64_t due = start_ns + r * 1000000000ULL / HZ;
        for (uint64_t now = now_ns(); now < due; now = now_ns()) {
            serve((int)std::max<uint64_t>(1, (due - now) / 1000000));
            run_to(r);
        }
    }
    uint64_t end = now_ns() + 200000000ULL;
    while (now_ns() < end)
        serve(10);
    double elapsed = (double)(now_ns() - start_ns) / 1e9;
    size_t samples = latencies_ms.size();
    double p50 = percentile(latencies_ms, 0.5), p99 = percentile(latencies_ms, 0.99);
    double max = latencies_ms.empty() ? 0 : *std::max_element(latencies_ms.begin(), latencies_ms.end());
    uint64_t expected = (uint64_t)count * MACHINES * retraces;
    printf("rooms %d machines %d retraces %llu in %.1f s: latency p50 %.2f ms p99 %.2f ms max "
           "%.1f ms; %zu of %llu retraces complete, %ld late (behind), %ld connections "
           "closed\n",
           count, count * MACHINES, (unsigned long long)retraces, elapsed, p50, p99, max, samples,
           (unsigned long long)expected, behind, closed);
    uint64_t sent, received;
    ws_net_traffic(&sent, &received);
    printf("traffic: %.0f bytes/s sent and %.0f received per machine\n",
           (double)sent / elapsed / (count * MACHINES),
           (double)received / elapsed / (count * MACHINES));
    ws_net_close();
    return 0;
}
