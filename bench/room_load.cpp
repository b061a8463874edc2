// A load client for the room server: R rooms of six simulated machines,
// each machine sending its keys every retrace at 60 Hz (a key pressed or
// released now and then) as the program does. Like the program, a machine
// hands in its bytes for retrace r + delay before it runs retrace r, and
// runs r only once every other machine's bytes of r are here: a machine
// they reach late falls behind and waits. Prints the relay latency (the
// time from a retrace's inputs going out to a machine having every other
// machine's bytes of it) and how often a machine had them later than it
// needed them (later than the input delay).
//
// So that the client costs the machine little beside the server it loads,
// it is one thread on epoll with plain sockets, and speaks just the
// WebSocket it needs itself: the upgrade, masked binary frames out, and
// binary, ping and close frames in (a benchmark's shortcut; the program
// speaks WebSocket through libwebsockets).
//
//   room_load IPV4:PORT ROOMS SECONDS
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net_protocol.h"

static const int MACHINES = 6;
static const int DELAY = 6;
static const int HZ = 60;
// Slots of a retrace's time that the rooms' retraces are spread over.
static const uint64_t SLOTS = 16;
static const uint64_t SETUP_NS = 120000000000ULL;
// Connections in their WebSocket upgrade at once, while the rooms fill.
static const int UPGRADING_AT_ONCE = 200;
// Latencies are counted in buckets of 10 µs up to a second.
static const int LATENCY_BUCKETS = 100000;
static const double BUCKET_MS = 0.01;

enum LinkState { LINK_UPGRADING, LINK_OPEN, LINK_CLOSED };

struct SimMachine {
    int room;
    int fd = -1;
    int state = LINK_UPGRADING;
    std::vector<unsigned char> in;  // bytes read, not yet taken
    std::vector<unsigned char> out; // bytes the socket did not take yet
    std::vector<unsigned char> early; // frames that wait for the upgrade
    int watching_out = 1;             // epoll tells when it may be written
    std::vector<unsigned char> message; // a message arriving in frames
    int machine = -1;         // once welcomed
    uint64_t known[MACHINES]; // per machine: its bytes are here up to this retrace
    uint64_t complete_to;     // every other machine's bytes are here up to this
    uint64_t next_retrace;    // the retrace it runs next
};

struct SimRoom {
    std::string code;
    uint64_t due = 0;              // its machines run the retraces up to this one
    std::vector<int> members;      // indices into machines
    std::vector<uint64_t> sent_ns; // by retrace tag: when its inputs went out
};

static std::vector<SimMachine> machines;
static std::vector<SimRoom> rooms;
static std::vector<uint32_t> latency_counts(LATENCY_BUCKETS);
static uint64_t latency_samples;
static double latency_max_ms;
static long behind, closed, upgrading;
static uint64_t bytes_sent, bytes_received;
// Whole messages sent and received (one WebSocket message a packet).
static uint64_t messages_sent, messages_received;
static int epoll_fd;
static struct sockaddr_in server_address;
static std::string host_header;

static uint64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

// --- the sockets ---

// Asks epoll to tell when the socket may be written, or no more.
static void watch_out(int k, int writable)
{
    SimMachine &m = machines[(size_t)k];
    if (m.watching_out == writable)
        return;
    m.watching_out = writable;
    struct epoll_event ev;
    memset(&ev, 0, sizeof ev);
    ev.events = (uint32_t)EPOLLIN | (writable ? (uint32_t)EPOLLOUT : 0);
    ev.data.u32 = (uint32_t)k;
    epoll_ctl(epoll_fd, EPOLL_CTL_MOD, m.fd, &ev);
}

static void lose(int k, const char *why)
{
    SimMachine &m = machines[(size_t)k];
    if (m.state == LINK_CLOSED)
        return;
    if (m.state == LINK_UPGRADING)
        upgrading--;
    m.state = LINK_CLOSED;
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, m.fd, nullptr);
    close(m.fd);
    if (closed++ < 5)
        fprintf(stderr, "room_load: a connection closed: %s\n", why);
}

// Writes what waits for the socket; what it does not take waits on.
static void write_out(int k)
{
    SimMachine &m = machines[(size_t)k];
    while (!m.out.empty()) {
        ssize_t n = send(m.fd, m.out.data(), m.out.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            lose(k, strerror(errno));
            return;
        }
        bytes_sent += (uint64_t)n;
        m.out.erase(m.out.begin(), m.out.begin() + n);
    }
    watch_out(k, !m.out.empty());
}

// Bytes to send; frames wait for the upgrade to be answered.
static void queue_bytes(int k, const unsigned char *data, size_t size, int frame)
{
    SimMachine &m = machines[(size_t)k];
    if (m.state == LINK_CLOSED)
        return;
    std::vector<unsigned char> &to = frame && m.state == LINK_UPGRADING ? m.early : m.out;
    to.insert(to.end(), data, data + size);
}

// One masked frame (a client's frames are masked; the mask is fixed).
static void queue_frame(int k, int opcode, const unsigned char *data, size_t size)
{
    static const unsigned char mask[4] = {0x5A, 0xC3, 0x96, 0x2E};
    unsigned char frame[16 + NET_MAX_MESSAGE];
    size_t at = 0;
    if (size > NET_MAX_MESSAGE)
        return;
    frame[at++] = (unsigned char)(0x80 | opcode);
    if (size < 126) {
        frame[at++] = (unsigned char)(0x80 | size);
    } else {
        frame[at++] = 0x80 | 126;
        frame[at++] = (unsigned char)(size >> 8);
        frame[at++] = (unsigned char)size;
    }
    memcpy(frame + at, mask, 4);
    at += 4;
    for (size_t i = 0; i < size; i++)
        frame[at++] = data[i] ^ mask[i & 3];
    queue_bytes(k, frame, at, 1);
}

static void send_message(int k, const NetMessage &msg)
{
    std::vector<unsigned char> packet;
    net_encode(msg, &packet);
    queue_frame(k, 2, packet.data(), packet.size());
    messages_sent++;
}

static void connect_machine(int k)
{
    SimMachine &m = machines[(size_t)k];
    m.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(m.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    struct epoll_event ev;
    memset(&ev, 0, sizeof ev);
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.u32 = (uint32_t)k;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, m.fd, &ev);
    upgrading++;
    if (connect(m.fd, (struct sockaddr *)&server_address, sizeof server_address) != 0 &&
        errno != EINPROGRESS) {
        lose(k, strerror(errno));
        return;
    }
    // The key is a 16-byte nonce in base64, as RFC 6455 asks (the same
    // for every connection: a load client proves nothing by it).
    std::string upgrade = "GET " + std::string(NET_ROOMS_PATH) +
                          " HTTP/1.1\r\nHost: " + host_header +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: a2l2byByb29tIGxvYWQhIQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: " +
                          NET_WS_PROTOCOL + "\r\n\r\n";
    queue_bytes(k, (const unsigned char *)upgrade.data(), upgrade.size(), 0);
}

// --- what the machines hear ---

static void note_latency(double ms)
{
    size_t b = std::min((size_t)(ms / BUCKET_MS), (size_t)LATENCY_BUCKETS - 1);
    latency_counts[b]++;
    latency_samples++;
    latency_max_ms = std::max(latency_max_ms, ms);
    if (ms > 1000.0 * DELAY / HZ)
        behind++;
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
         r++)
        if (sent[r])
            note_latency((double)(now - sent[r]) / 1e6);
    m->complete_to = std::max(m->complete_to, to);
}

// A machine runs the retraces up to its room's due one that it may:
// before each, it hands in its bytes for that retrace + delay (one
// retrace; a key pressed or released now and then), and it runs a retrace
// once every other machine's bytes of it are here.
static void advance(int k, uint64_t now)
{
    SimMachine &m = machines[(size_t)k];
    SimRoom &room = rooms[(size_t)m.room];
    int sent = 0;
    while (m.next_retrace <= room.due && m.complete_to >= m.next_retrace) {
        uint64_t tag = m.next_retrace + DELAY;
        NetMessage in = NetMessage();
        in.type = NET_INPUT;
        in.machine = (uint8_t)m.machine;
        in.retrace = tag;
        in.span = 1;
        if ((tag + (uint64_t)m.machine * 5) % 30 == 0)
            in.keys.push_back({tag, {(unsigned char)(tag % 60 == 0 ? 0x1E : 0x9E)}});
        send_message(k, in);
        if (room.sent_ns.size() <= tag)
            room.sent_ns.resize(tag + 1, 0);
        // The retrace's inputs are out when the last of them is.
        room.sent_ns[tag] = now;
        m.next_retrace++;
        sent = 1;
    }
    if (sent)
        write_out(k);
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
    case NET_BUNDLE:
        for (const NetMachineKeys &part : msg.machines)
            if (part.machine < MACHINES)
                m->known[part.machine] = msg.retrace + msg.span;
        note_complete(m, now);
        advance((int)(m - machines.data()), now);
        break;
    case NET_REFUSE:
        fprintf(stderr, "room_load: refused: %s\n", msg.reason.c_str());
        exit(1);
    }
}

// The server's answer to the upgrade; 0 while it is not all here.
static int take_upgrade(int k)
{
    SimMachine &m = machines[(size_t)k];
    static const char end[] = "\r\n\r\n";
    auto at = std::search(m.in.begin(), m.in.end(), end, end + 4);
    if (at == m.in.end())
        return 0;
    if (m.in.size() < 12 || memcmp(m.in.data(), "HTTP/1.1 101", 12) != 0) {
        lose(k, "the upgrade to WebSocket was refused");
        return 0;
    }
    m.in.erase(m.in.begin(), at + 4);
    m.state = LINK_OPEN;
    upgrading--;
    m.out.insert(m.out.end(), m.early.begin(), m.early.end());
    m.early.clear();
    write_out(k);
    return 1;
}

// Takes the whole frames read so far.
static void take_frames(int k, uint64_t now)
{
    SimMachine &m = machines[(size_t)k];
    size_t at = 0;
    while (m.state == LINK_OPEN && m.in.size() - at >= 2) {
        const unsigned char *h = m.in.data() + at;
        size_t avail = m.in.size() - at, head = 2, size = h[1] & 0x7F;
        if (size == 126) {
            if (avail < 4)
                break;
            size = (size_t)h[2] << 8 | h[3];
            head = 4;
        } else if (size == 127) {
            lose(k, "a frame too large");
            return;
        }
        if (avail < head + size)
            break;
        int opcode = h[0] & 0x0F, fin = h[0] & 0x80;
        const unsigned char *payload = h + head;
        at += head + size;
        if (opcode == 8) {
            lose(k, "the server closed it");
            return;
        }
        if (opcode == 9)
            queue_frame(k, 10, payload, size);
        if (opcode != 2 && opcode != 0)
            continue;
        m.message.insert(m.message.end(), payload, payload + size);
        if (!fin)
            continue;
        NetMessage msg;
        std::string fault;
        messages_received++;
        if (net_decode(m.message.data(), m.message.size(), &msg, &fault))
            take(&m, msg, now);
        m.message.clear();
    }
    m.in.erase(m.in.begin(), m.in.begin() + (long)at);
}

static void read_in(int k, uint64_t now)
{
    unsigned char buf[65536];
    for (;;) {
        SimMachine &m = machines[(size_t)k];
        ssize_t n = recv(m.fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            lose(k, n == 0 ? "the server ended it" : strerror(errno));
            return;
        }
        bytes_received += (uint64_t)n;
        m.in.insert(m.in.end(), buf, buf + n);
        if (m.state == LINK_UPGRADING && !take_upgrade(k)) {
            if (m.state == LINK_CLOSED)
                return;
            continue;
        }
        take_frames(k, now);
        if ((size_t)n < sizeof buf)
            return;
    }
}

// Serves what happens for up to wait_ns (until the first events).
static void serve(uint64_t wait_ns)
{
    struct epoll_event events[512];
    struct timespec wait = {(time_t)(wait_ns / 1000000000ULL), (long)(wait_ns % 1000000000ULL)};
    int n = epoll_pwait2(epoll_fd, events, 512, &wait, nullptr);
    uint64_t now = now_ns();
    for (int i = 0; i < n; i++) {
        int k = (int)events[i].data.u32;
        if (machines[(size_t)k].state == LINK_CLOSED)
            continue;
        if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))
            read_in(k, now);
        if (machines[(size_t)k].state != LINK_CLOSED && (events[i].events & EPOLLOUT))
            write_out(k);
    }
}

// --- the rooms ---

static NetMessage hello(void)
{
    NetMessage m = NetMessage();
    m.type = NET_HELLO;
    m.version = NET_PROTOCOL_VERSION;
    return m;
}

static int new_machine(int room)
{
    SimMachine m;
    m.room = room;
    memset(m.known, 0, sizeof m.known);
    m.complete_to = 1 + DELAY;
    m.next_retrace = 1;
    machines.push_back(m);
    rooms[(size_t)room].members.push_back((int)machines.size() - 1);
    return (int)machines.size() - 1;
}

// Opens the rooms and brings six machines into each, a few upgrades at a
// time; 0 when that did not happen in time.
static int fill_rooms(int count)
{
    uint64_t deadline = now_ns() + SETUP_NS;
    rooms.resize((size_t)count);
    // Enough room that the machines never move in memory.
    machines.reserve((size_t)count * MACHINES);
    int opened = 0;
    while (now_ns() < deadline) {
        for (; opened < count && upgrading < UPGRADING_AT_ONCE; opened++) {
            int k = new_machine(opened);
            connect_machine(k);
            send_message(k, hello());
            NetMessage create = NetMessage();
            create.type = NET_CREATE;
            create.delay = DELAY;
            create.players = MACHINES;
            send_message(k, create);
        }
        for (int r = 0; r < count && upgrading < UPGRADING_AT_ONCE; r++) {
            SimRoom &room = rooms[(size_t)r];
            while (!room.code.empty() && room.members.size() < MACHINES) {
                int k = new_machine(r);
                connect_machine(k);
                send_message(k, hello());
                NetMessage enter = NetMessage();
                enter.type = NET_ENTER;
                enter.room = room.code;
                send_message(k, enter);
            }
        }
        serve(10000000);
        int ready = opened == count && closed == 0;
        for (const SimMachine &m : machines)
            ready &= m.machine >= 0;
        if (ready && machines.size() == (size_t)count * MACHINES)
            return 1;
        if (closed)
            return 0;
    }
    return 0;
}

// The client's own processor time so far.
static double processor_seconds(void)
{
    struct rusage use;
    getrusage(RUSAGE_SELF, &use);
    return (double)use.ru_utime.tv_sec + (double)use.ru_utime.tv_usec / 1e6 +
           (double)use.ru_stime.tv_sec + (double)use.ru_stime.tv_usec / 1e6;
}

static double percentile(double p)
{
    uint64_t wanted = (uint64_t)(p * (double)latency_samples), seen = 0;
    for (int b = 0; b < LATENCY_BUCKETS; b++) {
        seen += latency_counts[(size_t)b];
        if (seen > wanted)
            return (b + 1) * BUCKET_MS;
    }
    return LATENCY_BUCKETS * BUCKET_MS;
}

static int set_server(const char *where)
{
    std::string text = where;
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return 0;
    memset(&server_address, 0, sizeof server_address);
    server_address.sin_family = AF_INET;
    server_address.sin_port = htons((uint16_t)atoi(text.c_str() + colon + 1));
    host_header = text;
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &server_address.sin_addr) == 1;
}

int main(int argc, char **argv)
{
    if (argc != 4 || !set_server(argv[1])) {
        fprintf(stderr, "usage: room_load IPV4:PORT ROOMS SECONDS\n");
        return 2;
    }
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    epoll_fd = epoll_create1(0);
    int count = atoi(argv[2]);
    double seconds = atof(argv[3]);
    if (!fill_rooms(count)) {
        fprintf(stderr, "room_load: the rooms were not filled in time\n");
        return 1;
    }
    // For room_load.sh: its measures of the server start now.
    printf("playing\n");
    fflush(stdout);
    // The machines' first bytes are those of retrace 1, tagged 1 + delay.
    uint64_t start_ns = now_ns(), sent_before = bytes_sent, received_before = bytes_received;
    uint64_t messages_before = messages_sent + messages_received;
    double cpu_before = processor_seconds();
    uint64_t retraces = (uint64_t)(seconds * HZ);
    // The rooms' retraces do not all fall at the same moment, any more than
    // the machines of rooms that know nothing of each other would: each
    // slot of a retrace's time starts the retraces of its share of rooms.
    for (uint64_t tick = 0; tick < retraces * SLOTS; tick++) {
        uint64_t now = now_ns();
        for (size_t r = tick % SLOTS; r < rooms.size(); r += SLOTS) {
            rooms[r].due = tick / SLOTS + 1;
            for (int k : rooms[r].members)
                advance(k, now);
        }
        uint64_t due = start_ns + (tick + 1) * 1000000000ULL / (HZ * SLOTS);
        for (; now < due; now = now_ns())
            serve(due - now);
    }
    uint64_t end = now_ns() + 200000000ULL;
    while (now_ns() < end)
        serve(10000000);
    double elapsed = (double)(now_ns() - start_ns) / 1e9;
    uint64_t expected = (uint64_t)count * MACHINES * retraces;
    printf("rooms %d machines %d retraces %llu in %.1f s: latency p50 %.2f ms p99 %.2f ms max "
           "%.1f ms; %llu of %llu retraces complete, %ld late (behind), %ld connections "
           "closed\n",
           count, count * MACHINES, (unsigned long long)retraces, elapsed, percentile(0.5),
           percentile(0.99), latency_max_ms, (unsigned long long)latency_samples,
           (unsigned long long)expected, behind, closed);
    printf("traffic: %.0f bytes/s sent and %.0f received per machine\n",
           (double)(bytes_sent - sent_before) / elapsed / (count * MACHINES),
           (double)(bytes_received - received_before) / elapsed / (count * MACHINES));
    // For room_relay_compare.sh: what the server carried while they played.
    printf("messages: %llu through the server\n",
           (unsigned long long)(messages_sent + messages_received - messages_before));
    printf("load client: %.1f %% of a core while the machines played\n",
           (processor_seconds() - cpu_before) / elapsed * 100);
    for (SimMachine &m : machines)
        if (m.state != LINK_CLOSED)
            close(m.fd);
    return 0;
}
