// Online sessions on 127.0.0.1: headless machines, each with a script of
// its own, play one game. Their screens and event traces must equal each
// other's and those of one machine given all their keys delay retraces
// later. The test itself also takes part as a machine speaking the
// protocol by hand, to hold the session at a chosen retrace, to send what
// a broken or hostile machine would, and to vanish like a killed one.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "awaited_message.h"
#include "data_digests.h"
#include "idle_connections.h"
#include "net_protocol.h"
#include "online_machines.h"
#include "trace_lines.h"
#include "relay_endpoint.h"

namespace {

std::vector<std::string> host_options(int players, int delay)
{
    return session_options({"--host", "0"}, players, delay);
}

TEST(Online, MachinesPlayTheGameOfOneMachineGivenAllTheirKeysDelayed)
{
    for (const SessionCase &c : {SessionCase{2, DEFAULT_DELAY}, SessionCase{3, 2}}) {
        SCOPED_TRACE(c.name());
        ScratchDir dir;
        std::vector<Machine> machines = numbered_machines(dir.path, c.machines);
        Plan p(&machines, dir.path, c.delay);
        plan_a_match(p, c.machines);
        long end = p.now() + 10;
        for (int i = 1; i < c.machines; i++)
            machines[i].lines.push_back({end, "quit"});
        machines[0].lines.push_back({end + 10, "quit"});
        Machine single = single_machine(p, end + 10);

        machines[0].start(host_options(c.machines, c.delay));
        int port = machines[0].port();
        ASSERT_GT(port, 0) << machines[0].err();
        // One after the other, so each gets the machine number of its place.
        for (int i = 1; i < c.machines; i++) {
            machines[i].start({"--join", "127.0.0.1:" + std::to_string(port)});
            machines[0].wait_line("kivo: machine " + std::to_string(i + 1) + " joined");
        }
        single.start({});
        expect_the_game_of_one_machine(machines, single, p, end);
        EXPECT_NE(read_text_file(single.path("match.png")), read_text_file(single.path("title.png")));
        EXPECT_GT(events(single.trace(), "play_sound").size(), 0u) << "a round was played";

        for (int i = 1; i < c.machines; i++) {
            std::string name = "machine " + std::to_string(i + 1);
            EXPECT_NE(machines[i].out().find("kivo: joined 127.0.0.1:" + std::to_string(port) +
                                             " as " + name + "\n"),
                      std::string::npos)
                << machines[i].out();
            EXPECT_NE(machines[0].out().find("kivo: " + name + " joined from 127.0.0.1:"),
                      std::string::npos);
        }
    }
}

// A machine played by the test itself, speaking the protocol by hand over
// a connection of its own.
struct FakeMachine {
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    bool closed = false; // the hosting machine ended the connection
    std::vector<NetMessage> inbox;
    std::map<int, uint64_t> known_to; // per machine, from the bundles
    uint64_t bundled_to = 0;          // the end of the last bundle

    bool connect(int port)
    {
        static int ready = enet_initialize();
        if (ready != 0)
            return false;
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = (enet_uint16)port;
        peer = enet_host_connect(host, &address, 1, 0);
        ENetEvent e;
        for (int i = 0; i < 5 * STEPS_PER_SECOND; i++)
            if (enet_host_service(host, &e, 1000 / STEPS_PER_SECOND) > 0 &&
                e.type == ENET_EVENT_TYPE_CONNECT)
                return true;
        return false;
    }
    // A packet the peer no longer takes (it was cut off) stays the sender's
    // to free.
    void send_raw(const std::vector<unsigned char> &packet)
    {
        ENetPacket *packed =
            enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(peer, 0, packed) != 0)
            enet_packet_destroy(packed);
        enet_host_flush(host);
    }
    void send(const NetMessage &m)
    {
        std::vector<unsigned char> packet;
        net_encode(m, &packet);
        send_raw(packet);
    }
    // Serves the connection for up to ms milliseconds.
    void serve(int ms)
    {
        ENetEvent e;
        while (!closed && enet_host_service(host, &e, (enet_uint32)ms) > 0) {
            ms = 0;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                closed = true;
            } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                NetMessage m;
                std::string fault;
                EXPECT_EQ(net_decode(e.packet->data, e.packet->dataLength, &m, &fault), 1) << fault;
                enet_packet_destroy(e.packet);
                if (m.type == NET_BUNDLE) {
                    // Each bundle takes up where the last one ended.
                    EXPECT_TRUE(bundled_to == 0 || m.retrace == bundled_to) << m.retrace;
                    bundled_to = m.retrace + m.span;
                }
                for (const NetMachineKeys &part : m.machines)
                    known_to[part.machine] = m.retrace + m.span;
                inbox.push_back(m);
            }
        }
    }
    // The first message of the type that came (served up to 10 s).
    bool await(uint8_t type, NetMessage *out)
    {
        return await_message(inbox, closed, type, out, [this](int ms) { serve(ms); });
    }
    // Says goodbye, as a machine whose window is closed (a disconnect
    // whose data is 1 is the protocol's goodbye).
    void leave(void)
    {
        enet_peer_disconnect_now(peer, 1);
        enet_host_destroy(host);
        host = nullptr;
    }
    // Gone without a word, as a machine whose process was killed.
    void vanish(void)
    {
        enet_host_destroy(host);
        host = nullptr;
    }
    ~FakeMachine()
    {
        if (host) {
            enet_peer_disconnect_now(peer, 0);
            enet_host_destroy(host);
        }
    }
};

NetMessage hello(void)
{
    return net_hello(online_data_digests(KIVO_DATA_DIR));
}

// The hosting machine's answer to a hello; type 0 when none came.
NetMessage answer_to(FakeMachine &f, int port, const NetMessage &h)
{
    NetMessage answer = NetMessage();
    if (!f.connect(port))
        return answer;
    f.send(h);
    for (int i = 0; i < 10 * STEPS_PER_SECOND && f.inbox.empty() && !f.closed; i++)
        f.serve(1000 / STEPS_PER_SECOND);
    if (!f.inbox.empty())
        answer = f.inbox.front();
    return answer;
}

// A machine of another version or with other data files is refused with a
// message naming the difference; so is a seventh machine.
TEST(Online, MachinesThatDoNotFitAreRefusedWithTheDifferenceNamed)
{
    ScratchDir dir;
    Machine host{dir.path, "host", {}};
    host.start(host_options(6, DEFAULT_DELAY));
    int port = host.port();
    ASSERT_GT(port, 0);
    FakeMachine silent;
    ASSERT_TRUE(silent.connect(port));

    auto other_version = [](NetMessage *h) { h->version = 99; };
    auto other_sound_set_up = [](NetMessage *h) { h->files[0].digest ^= 1; };
    auto no_intro = [](NetMessage *h) {
        h->files.erase(std::remove_if(h->files.begin(), h->files.end(),
                                      [](const NetFileDigest &f) { return f.name == "data.004"; }),
                       h->files.end());
    };
    auto extra_file = [](NetMessage *h) { h->files.push_back({"zz.dat", 1}); };
    struct Case {
        void (*change)(NetMessage *);
        const char *reason;
    } cases[] = {
        {other_version, "protocol version 99 differs from the hosting machine's 4"},
        {other_sound_set_up, "data file SOUND.CFG differs from the one on the hosting machine"},
        {no_intro, "data file data.004 is missing on the joining machine"},
        {extra_file, "data file zz.dat is not on the hosting machine"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        FakeMachine f;
        NetMessage h = hello();
        ASSERT_EQ(h.files.front().name, "SOUND.CFG");
        c.change(&h);
        NetMessage answer = answer_to(f, port, h);
        EXPECT_EQ(answer.type, NET_REFUSE);
        EXPECT_EQ(answer.reason, c.reason);
    }

    // A connection that never says hello loses its place.
    NetMessage none;
    EXPECT_FALSE(silent.await(NET_WELCOME, &none));
    EXPECT_TRUE(silent.closed);

    // The program, joining with another sound set-up, says why it cannot.
    std::string data = dir.path + "/data";
    std::filesystem::copy(KIVO_DATA_DIR, data);
    write_text_file(data + "/SOUND.CFG", "12345678");
    Machine other{dir.path, "other", {}};
    other.start({"--join", "127.0.0.1:" + std::to_string(port)}, data);
    EXPECT_EQ(other.finish(), 1);
    EXPECT_EQ(other.err(), "kivo: cannot join 127.0.0.1:" + std::to_string(port) +
                               ": data file SOUND.CFG differs from the one on the hosting machine\n");

    // The page's data folder has no window icons and lists its files: the
    // same game as the desktop's.
    std::string page = dir.path + "/page-data";
    std::filesystem::copy(KIVO_DATA_DIR, page);
    std::filesystem::remove(page + "/icon.bmp");
    std::filesystem::remove(page + "/icon.png");
    write_text_file(page + "/files.txt", "SOUND.CFG\n");
    EXPECT_EQ(
        data_difference(online_data_digests(KIVO_DATA_DIR), online_data_digests(page), "the host"),
        "");

    // Five machines join; with the host they are six, and a seventh is one
    // too many.
    std::vector<FakeMachine> fakes(6);
    for (int i = 0; i < 5; i++) {
        NetMessage answer = answer_to(fakes[i], port, hello());
        ASSERT_EQ(answer.type, NET_WELCOME) << answer.reason;
        EXPECT_EQ(answer.machine, i + 1);
        EXPECT_EQ(answer.delay, DEFAULT_DELAY);
        EXPECT_EQ(answer.retrace, 1u);
        EXPECT_EQ(answer.start.cpu, 486u);
    }
    NetMessage answer = answer_to(fakes[5], port, hello());
    EXPECT_EQ(answer.type, NET_REFUSE);
    EXPECT_EQ(answer.reason, "the session is full: six machines play already");

    // Machines 3 to 6 leave and a new machine takes number 3: machine 2
    // hears of the former stay's end before the new one's start; the new
    // machine hears nothing of the former stay, which carried no keys (and
    // of its own start only once machine 2's bytes are in, which it never
    // sends).
    for (int i = 1; i < 5; i++)
        fakes[i].leave();
    host.wait_line("kivo: machine 6 left");
    FakeMachine again;
    answer = answer_to(again, port, hello());
    ASSERT_EQ(answer.type, NET_WELCOME) << answer.reason;
    EXPECT_EQ(answer.machine, 2);
    std::string join_again = "joined " + std::to_string(answer.retrace + DEFAULT_DELAY);
    for (FakeMachine *f : {&fakes[0], &again}) {
        std::vector<std::string> expected;
        if (f != &again)
            expected = {"joined 7", "left 7", join_again};
        std::vector<std::string> stays_of_3;
        for (int i = 0; i < 5 * STEPS_PER_SECOND && stays_of_3 != expected; i++) {
            f->serve(1000 / STEPS_PER_SECOND);
            stays_of_3.clear();
            for (const NetMessage &m : f->inbox)
                if ((m.type == NET_JOINED || m.type == NET_LEFT) && m.machine == 2)
                    stays_of_3.push_back((m.type == NET_JOINED ? "joined " : "left ") +
                                         std::to_string(m.retrace));
        }
        EXPECT_EQ(stays_of_3, expected);
    }
    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.finish(), 143);
    EXPECT_NE(host.err().find("kivo: refused 127.0.0.1:"), std::string::npos);
    EXPECT_NE(host.err().find(": it did not say hello in time\n"), std::string::npos) << host.err();
}

// The fake machine's bytes as far as the session lets it send them (delay
// retraces past the host's), but not from `stop` on: empty, or `each` at
// every retrace.
void keep_up(FakeMachine &f, int machine, uint64_t stop, int delay,
             const std::vector<unsigned char> &each = {})
{
    f.serve(1);
    uint64_t limit = std::min(stop, f.known_to[0] + (uint64_t)delay);
    uint64_t from = f.known_to[machine];
    if (from >= limit)
        return;
    NetMessage in = NetMessage();
    in.type = NET_INPUT;
    in.machine = (uint8_t)machine;
    in.retrace = from;
    in.span = (uint32_t)std::min<uint64_t>(limit - from, NET_MAX_SPAN);
    if (!each.empty()) {
        in.span = std::min<uint32_t>(in.span, 1000);
        for (uint64_t r = from; r < from + in.span; r++)
            in.keys.push_back({r, each});
    }
    f.send(in);
    f.known_to[machine] = from + in.span;
}

// Until cond holds, the fake machine keeps up to `stop`; false when it did
// not hold within 20 s.
template <typename Cond>
bool keep_up_until(FakeMachine &f, int machine, uint64_t stop, int delay, Cond cond)
{
    for (int i = 0; i < 20 * STEPS_PER_SECOND * 10 && !f.closed; i++) {
        if (cond())
            return true;
        keep_up(f, machine, stop, delay);
    }
    return cond();
}

// A match among the host, a machine that is ended mid-round holding a key
// (by a signal, while it waits), a machine played by the test, and a
// machine that joins while the round goes on. The key is released where
// the ended machine leaves, the game goes on, malformed and repeated
// messages are dropped (the first of each kind said), and the joining
// machine shows the host's screens and events, from the start, until the
// host leaves.
TEST(Online, AJoinMidMatchAndAMachineKilledMidRoundLeaveOneGame)
{
    ScratchDir dir;
    std::vector<Machine> machines(3);
    machines[0] = Machine{dir.path, "host", {}};
    machines[1] = Machine{dir.path, "killed", {}};
    machines[2] = Machine{dir.path, "joining", {}};
    Plan p(&machines, dir.path, DEFAULT_DELAY);
    plan_two_worms(p);
    plan_match_start(p);
    p.wait(150);
    p.press(KEY_K); // held until the machine is ended
    p.wait(60);
    const uint64_t stall = (uint64_t)p.now();
    p.wait(20);
    p.shot("joined");
    p.wait(60);
    p.shot("left");
    p.to = 0;
    p.tap(KEY_A, 30);
    p.wait(60);
    p.shot("later");
    plan_back_to_title(p);
    // The host's quit ends the others' game too, when they may be a few
    // retraces behind; they are compared up to `end`.
    long end = p.now() + 10;
    machines[0].lines.push_back({end + 30, "quit"});

    Machine &host = machines[0], &killed = machines[1], &joining = machines[2];
    host.start(host_options(3, DEFAULT_DELAY));
    int port = host.port();
    ASSERT_GT(port, 0);
    FakeMachine fake;
    NetMessage welcome = answer_to(fake, port, hello());
    ASSERT_EQ(welcome.type, NET_WELCOME);
    ASSERT_EQ(welcome.machine, 1);
    killed.start({"--join", "127.0.0.1:" + std::to_string(port)});
    host.wait_line("kivo: machine 3 joined");
    fake.known_to[1] = 1 + DEFAULT_DELAY;

    // The session runs up to the stall: all but the fake machine's bytes
    // for it are in.
    ASSERT_TRUE(keep_up_until(fake, 1, stall, DEFAULT_DELAY, [&] {
        return fake.known_to[0] >= stall + DEFAULT_DELAY && fake.known_to[2] >= stall + DEFAULT_DELAY;
    }));
    // The other machines name the late one, though its bytes and the
    // host's reach them together.
    ASSERT_TRUE(keep_up_until(fake, 1, stall, DEFAULT_DELAY, [&] {
        return killed.out().find("kivo: waiting for ") != std::string::npos;
    }));
    EXPECT_EQ(killed.wait_line("kivo: waiting for "), "machine 2");
    joining.start({"--join", "127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(joining.wait_line("kivo: joined 127.0.0.1:" + std::to_string(port) + " as "),
              "machine 4");
    kill(killed.pid, SIGTERM);
    EXPECT_EQ(killed.finish(), 143);

    // Damaged, misplaced and repeated messages change nothing.
    fake.send_raw({0xFF, 1, 2});
    fake.send_raw({NET_INPUT, 1, 0});
    NetMessage desync = NetMessage();
    desync.type = NET_DESYNC;
    desync.retrace = 1;
    fake.send(desync);
    NetMessage repeat = NetMessage();
    repeat.type = NET_INPUT;
    repeat.machine = 1;
    repeat.retrace = 1 + DEFAULT_DELAY;
    repeat.span = 1;
    fake.send(repeat);

    NetMessage left;
    ASSERT_TRUE(keep_up_until(fake, 1, stall, DEFAULT_DELAY, [&] {
        return std::any_of(fake.inbox.begin(), fake.inbox.end(),
                           [](const NetMessage &m) { return m.type == NET_LEFT; });
    }));
    ASSERT_TRUE(fake.await(NET_LEFT, &left));
    EXPECT_EQ(left.machine, 2);
    keep_up_until(fake, 1, ~0ULL, DEFAULT_DELAY, [] { return false; });
    EXPECT_TRUE(fake.closed) << "the host's quit ends the session";
    EXPECT_EQ(host.finish(), 0) << host.err();
    EXPECT_EQ(joining.finish(), 3);
    EXPECT_EQ(joining.err(), "kivo: the hosting machine left; the game ends\n");

    // One machine with the same keys: the ended machine's bytes up to its
    // leave, then the release of the key it held.
    p.merged.erase(std::remove_if(p.merged.begin(), p.merged.end(),
                                  [&](const auto &m) {
                                      return std::get<1>(m) == 1 &&
                                             (uint64_t)std::get<0>(m) >= left.retrace;
                                  }),
                   p.merged.end());
    p.merged.push_back({(long)left.retrace, 1, "release " + std::to_string(KEY_K)});
    Machine single = single_machine(p, end);
    single.start({});
    EXPECT_EQ(single.finish(), 0);

    EXPECT_EQ(host.err(), "kivo: dropped a malformed message from machine 2: unknown message type 255\n"
                          "kivo: dropped a message of type 8 from machine 2\n"
                          "kivo: dropped a repeated message: machine 2 sent retraces 7 on again\n");
    EXPECT_NE(host.out().find("kivo: machine 4 joined from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(host.out().find("kivo: machine 3 left\n"), std::string::npos) << host.out();
    for (const std::string &shot : p.shots) {
        expect_same_files(host.path(shot + ".png"), single.path(shot + ".png"));
        expect_same_files(joining.path(shot + ".png"), host.path(shot + ".png"));
    }
    EXPECT_NE(read_text_file(single.path("joined.png")), read_text_file(single.path("left.png")));
    std::vector<std::string> expected = game_events(single.trace(), end);
    EXPECT_EQ(game_events(host.trace(), end), expected);
    EXPECT_EQ(game_events(joining.trace(), end), expected);
}

// A session whose log holds more key bytes than one message carries: a
// machine joining late takes it in and shows the host's screen.
TEST(Online, AJoiningMachineTakesInALogTooLargeForOneMessage)
{
    ScratchDir dir;
    Machine host{dir.path, "host", {}}, joining{dir.path, "joining", {}};
    const uint64_t keys_until = 2500, shot_at = 2600;
    for (Machine *m : {&host, &joining})
        m->lines = {{(long)shot_at, "shot " + m->path("late.png")}};
    host.lines.push_back({(long)shot_at + 100, "quit"});
    joining.lines.push_back({(long)shot_at + 50, "quit"});
    host.start(host_options(2, DEFAULT_DELAY));
    int port = host.port();
    ASSERT_GT(port, 0);
    FakeMachine fake;
    ASSERT_EQ(answer_to(fake, port, hello()).type, NET_WELCOME);
    fake.known_to[1] = 1 + DEFAULT_DELAY;
    // F12 pressed and released 16 times at every retrace: 35 bytes a
    // retrace in a message, over 80 000 in all.
    std::vector<unsigned char> presses;
    for (int i = 0; i < 16; i++)
        presses.insert(presses.end(), {0x58, 0xD8});
    for (int i = 0; i < 20 * STEPS_PER_SECOND * 10 && fake.known_to[1] < keys_until; i++)
        keep_up(fake, 1, keys_until, DEFAULT_DELAY, presses);
    ASSERT_EQ(fake.known_to[1], keys_until);
    joining.start({"--join", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(keep_up_until(fake, 1, keys_until, DEFAULT_DELAY, [&] {
        return host.out().find("kivo: machine 3 joined") != std::string::npos;
    }));
    keep_up_until(fake, 1, ~0ULL, DEFAULT_DELAY, [] { return false; });
    EXPECT_TRUE(fake.closed) << "the host's quit ends the session";
    EXPECT_EQ(host.finish(), 0) << host.err();
    EXPECT_EQ(joining.finish(), 0) << joining.err();
    EXPECT_EQ(joining.err(), "");
    expect_same_files(joining.path("late.png"), host.path("late.png"));
}

// Of three machines, one whose screen differs from the others' is told and
// cut off alone, named on the host's stderr; the others play on.
TEST(Online, AMachineWhoseScreenDiffersFromTheOthersIsStoppedAlone)
{
    ScratchDir dir;
    Machine host{dir.path, "host", {}}, guest{dir.path, "guest", {}};
    host.start(host_options(3, DEFAULT_DELAY));
    int port = host.port();
    ASSERT_GT(port, 0);
    FakeMachine fake;
    ASSERT_EQ(answer_to(fake, port, hello()).type, NET_WELCOME);
    fake.known_to[1] = 1 + DEFAULT_DELAY;
    guest.start({"--join", "127.0.0.1:" + std::to_string(port)});
    host.wait_line("kivo: machine 3 joined");
    // The fake machine's screen at retrace 128 is not the host's.
    ASSERT_TRUE(keep_up_until(fake, 1, ~0ULL, DEFAULT_DELAY, [&] { return fake.known_to[0] > 128; }));
    NetMessage digest = NetMessage();
    digest.type = NET_DIGEST;
    digest.retrace = 128;
    digest.digest = 12345;
    fake.send(digest);
    NetMessage desync;
    ASSERT_TRUE(keep_up_until(fake, 1, ~0ULL, DEFAULT_DELAY, [&] {
        return std::any_of(fake.inbox.begin(), fake.inbox.end(),
                           [](const NetMessage &m) { return m.type == NET_DESYNC; });
    }));
    ASSERT_TRUE(fake.await(NET_DESYNC, &desync));
    EXPECT_EQ(desync.retrace, 128u);
    // The fake machine got the other machines' bytes in one message per run
    // of retraces (both in it, unless one was late), never its own, and no
    // machine's message relayed on its own.
    int both = 0;
    for (const NetMessage &m : fake.inbox) {
        EXPECT_NE(m.type, NET_INPUT);
        if (m.type != NET_BUNDLE)
            continue;
        std::vector<int> listed;
        for (const NetMachineKeys &part : m.machines)
            listed.push_back(part.machine);
        EXPECT_TRUE(listed == std::vector<int>({0, 2}) || listed == std::vector<int>({0}) ||
                    listed == std::vector<int>({2}))
            << m.retrace;
        both += listed.size() == 2;
    }
    EXPECT_GT(both, 0);
    EXPECT_GT(fake.bundled_to, 128u);
    keep_up_until(fake, 1, ~0ULL, DEFAULT_DELAY, [&] { return fake.closed; });
    EXPECT_TRUE(fake.closed) << "cut off";
    EXPECT_EQ(host.finish(), 0);
    EXPECT_NE(host.err().find("kivo: machine 2 cut off: its screen differed from the others' at "
                              "retrace 128\n"),
              std::string::npos)
        << host.err();
    EXPECT_EQ(guest.finish(), 0) << guest.err();
}

// A joining machine starts with the hosting machine's set-up of worms, keys
// and options, not its own: with the game's own set-up when the hosting
// machine has none. Its messages about that set-up name where it came from.
TEST(Online, AJoiningMachineStartsWithTheHostsSetUp)
{
    struct Case {
        std::vector<std::string> host_setup;
        bool differs_from_plain;
    } cases[] = {
        {{"worm1.enabled = 1", "worm4.enabled = 1", "fast = yes"}, true},
        {{}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host_setup.size());
        ScratchDir dir;
        Machine host{dir.path, "host", {}}, guest{dir.path, "guest", {}},
            plain{dir.path, "plain", {}};
        long shot_at = title_shown() + 5;
        for (const std::string &line : c.host_setup)
            host.lines.push_back({0, "setup " + line});
        guest.lines = {{0, "setup worm2.enabled = 1"}};
        for (Machine *m : {&host, &guest, &plain}) {
            m->lines.push_back({shot_at, "shot " + m->path("title.png")});
            m->lines.push_back({shot_at + 10, "quit"});
        }
        host.lines.back().first += 10;
        host.start(host_options(2, DEFAULT_DELAY));
        int port = host.port();
        ASSERT_GT(port, 0);
        guest.start({"--join", "127.0.0.1:" + std::to_string(port)});
        plain.start({});
        EXPECT_EQ(host.finish(), 0);
        EXPECT_EQ(guest.finish(), 0) << guest.err();
        EXPECT_EQ(plain.finish(), 0);
        expect_same_files(guest.path("title.png"), host.path("title.png"));
        EXPECT_EQ(read_text_file(plain.path("title.png")) != read_text_file(host.path("title.png")),
                  c.differs_from_plain)
            << "the set-up shows on the title";
        EXPECT_EQ(guest.err().find("script's set-up"), std::string::npos) << guest.err();
        if (c.differs_from_plain) {
            EXPECT_NE(host.err().find("the script's set-up: 1 damaged"), std::string::npos)
                << host.err();
            EXPECT_NE(guest.err().find("the hosting machine's set-up: 1 damaged"),
                      std::string::npos)
                << guest.err();
        }
    }
}

// With a set-up of worm 1 on the arrows, the joining machine is given worm 2
// (enabled on Z and X, as the console says) and steers it with its own
// arrows during the match, not worm 1: the screens are those of one machine
// given worm 2 on Z and X and the keys merged, the joiner's arrows turned
// into Z and X. At the title its arrows still move the cursor.
TEST(Online, EachMachineSteersAWormOfItsOwnWithItsOwnArrows)
{
    ScratchDir dir;
    std::vector<Machine> machines = numbered_machines(dir.path, 2);
    const std::vector<std::string> host_setup = {"worm1.enabled = 1", "worm1.left = 203",
                                                 "worm1.right = 205"};
    for (const std::string &line : host_setup)
        machines[0].lines.push_back({0, "setup " + line});
    Plan p(&machines, dir.path, DEFAULT_DELAY);
    p.shot("title");
    p.to = 1;
    p.tap(RIGHT); // the cursor to worm 2 and back: the arrows are the title's
    p.tap(LEFT);
    p.tap(DOWN, 12);
    p.tap(ENTER); // "Go worms!"
    long match_from = p.now();
    p.wait(200);
    p.to = 0;
    p.press(LEFT);
    p.wait(30);
    p.to = 1;
    p.press(RIGHT);
    p.wait(40);
    p.release(RIGHT);
    p.to = 0;
    p.release(LEFT);
    p.wait(60);
    p.shot("match");
    p.to = 1;
    long match_to = p.now();
    plan_back_to_title(p);
    long end = p.now() + 10;
    machines[1].lines.push_back({end, "quit"});
    machines[0].lines.push_back({end + 10, "quit"});

    // One machine: worm 2 on Z and X from the start, the joiner's arrows in
    // the match as Z and X.
    for (auto &m : p.merged) {
        std::string &command = std::get<2>(m);
        long at = std::get<0>(m) - DEFAULT_DELAY;
        if (std::get<1>(m) != 1 || at < match_from || at >= match_to)
            continue;
        for (auto turn : {std::make_pair(" 203", " 44"), std::make_pair(" 205", " 45")})
            if (command.size() > 4 && command.compare(command.size() - 4, 4, turn.first) == 0)
                command = command.substr(0, command.size() - 4) + turn.second;
    }
    Machine single = single_machine(p, end + 10);
    for (const std::string &line : host_setup)
        single.lines.insert(single.lines.begin(), {0, "setup " + line});
    for (const char *line : {"worm2.enabled = 1", "worm2.left = 44", "worm2.right = 45"})
        single.lines.insert(single.lines.begin(), {0, std::string("setup ") + line});

    machines[0].start(host_options(2, DEFAULT_DELAY));
    int port = machines[0].port();
    ASSERT_GT(port, 0) << machines[0].err();
    machines[1].start({"--join", "127.0.0.1:" + std::to_string(port), "--record",
                       machines[1].path("recording.txt")});
    single.start({});
    expect_the_game_of_one_machine(machines, single, p, end);
    // The joiner's recording holds the set-up lines its title took: replayed
    // alone, it shows the same screens.
    std::string replay = read_text_file(machines[1].path("recording.txt"));
    EXPECT_NE(replay.find(" title-setup worm2.enabled = 1\n"), std::string::npos) << replay;
    Machine again;
    again.dir = dir.path;
    again.name = "again";
    for (auto &s : p.shot_at)
        replay += std::to_string(s.first) + " shot " + again.path(s.second + ".png") + "\n";
    write_text_file(again.path("script.txt"), replay);
    again.spawn(KIVO_BINARY, {"--headless", "--data", KIVO_DATA_DIR, "--script",
                              again.path("script.txt")});
    EXPECT_EQ(again.finish(), 0) << again.err();
    for (const std::string &shot : p.shots)
        expect_same_files(again.path(shot + ".png"), machines[1].path(shot + ".png"));
    EXPECT_NE(machines[1].out().find("kivo: your worm is worm 2 (Left/Right arrows)"),
              std::string::npos)
        << machines[1].out();
    EXPECT_NE(machines[0].out().find("kivo: your worm is worm 1 (Left/Right arrows)"),
              std::string::npos)
        << machines[0].out();
}

// Online options that cannot work end the program before it starts, with
// the reason; --help names them.
TEST(Online, BadOnlineOptionsEndWithStatus2)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--host", "70000"}, "--host needs a port 0..65535, not '70000'"},
        {{"--join"}, "option --join needs a value"},
        {{"--join", "127.0.0.1:"}, "--join needs ADDRESS or ADDRESS:PORT with a port 1..65535"},
        {{"--join", ":7470"}, "--join needs an address"},
        {{"--host", "--join", "127.0.0.1"}, "a machine either hosts, joins or plays in a room"},
        {{"--players", "2"}, "--players works only with --host"},
        {{"--host", "--players", "7"}, "--players needs a number of machines 1..6"},
        {{"--join", "127.0.0.1", "--delay", "3"}, "--delay works only with --host"},
        {{"--host", "--delay", "0"}, "--delay needs a number of retraces 1..70"},
        {{"--join", "127.0.0.1", "--no-intro"}, "--no-intro does not go with online play"},
    };
    for (const Case &c : cases)
        expect_options_refused(c.args, c.message);
    ProgramRun help = run_kivo({"--help"});
    for (const char *option : {"--host [PORT]", "--join ADDRESS[:PORT]", "--players N", "--delay D"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A UDP port on 127.0.0.1 that takes packets and never answers, for as
// long as it lives.
struct SilentPort {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;

    SilentPort()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentPort() { close(fd); }
    std::string where() const { return "127.0.0.1:" + std::to_string(port); }
};

// Ctrl-C while a hosting machine holds the start for its players, or while
// a joining machine waits for the host's answer, ends it in order: the
// shell's status for the signal, the session's traffic line, and a trace
// that ends with the quit and the exit.
TEST(Online, CtrlCWhileWaitingForOtherMachinesEndsInOrder)
{
    SilentPort silent;
    ASSERT_GT(silent.port, 0);
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::string waiting; // what it prints once it waits
    } cases[] = {
        {"host", {"--host", "0", "--players", "2"}, "kivo: waiting for 1 more machine"},
        {"joining", {"--join", silent.where()}, ""},
    };
    std::string dir = make_temp_dir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Machine m{dir, c.name, {}};
        m.start(c.options);
        if (!c.waiting.empty())
            m.wait_line(c.waiting);
        else
            usleep(300000); // well inside the ten seconds it waits for an answer
        kill(m.pid, SIGINT);
        EXPECT_EQ(m.finish(), 130);
        std::string trace = m.trace();
        EXPECT_NE(trace.find("\"event\":\"quit\",\"reason\":\"signal\"}"), std::string::npos)
            << trace;
        EXPECT_NE(trace.find("\"event\":\"exit\",\"status\":130}"), std::string::npos) << trace;
        if (!c.waiting.empty()) {
            EXPECT_NE(m.out().find("kivo: network traffic:"), std::string::npos) << m.out();
        }
    }
    std::filesystem::remove_all(dir);
}

// A joining machine stopped for three seconds (a frozen process) is waited
// for, and the note says for whom; when it goes on, so does the game, with
// its number, to the end.
TEST(Online, AStallOfSecondsIsWaitedFor)
{
    ScratchDir dir;
    Machine host{dir.path, "host", {}}, stalling{dir.path, "stalling", {}};
    // Long enough that the run after the stall outlasts the second a note
    // is kept, however fast the machines run headless.
    const long end = 100000;
    for (Machine *m : {&host, &stalling})
        m->lines = {{end, "shot " + m->path("end.png")}};
    stalling.lines.push_back({end + 5, "quit"});
    // The host runs on past the retraces the stalling machine's bytes cover,
    // so it hears of its leaving whatever the timing.
    host.lines.push_back({end + 100, "quit"});
    host.start(host_options(2, DEFAULT_DELAY));
    int port = host.port();
    ASSERT_GT(port, 0);
    stalling.start({"--join", "127.0.0.1:" + std::to_string(port)});
    stalling.wait_line("kivo: joined");
    kill(stalling.pid, SIGSTOP);
    sleep(3);
    kill(stalling.pid, SIGCONT);
    EXPECT_EQ(stalling.finish(), 0) << stalling.err();
    EXPECT_EQ(host.finish(), 0) << host.err();
    std::string out = host.out();
    size_t left = out.find("kivo: machine 2 left");
    EXPECT_NE(left, std::string::npos) << out;
    EXPECT_EQ(out.find("kivo: machine 2 left", left + 1), std::string::npos) << out;
    EXPECT_NE(out.find("kivo: waiting for machine 2"), std::string::npos) << out;
    // The note over the picture said it, and went.
    std::string trace = host.trace();
    size_t note = trace.find("\"event\":\"note\",\"text\":\"waiting for machine 2 (its "
                             "connection is slow)\"}");
    EXPECT_NE(note, std::string::npos) << trace;
    EXPECT_NE(trace.find("\"event\":\"note\",\"text\":null}", note), std::string::npos)
        << testing::PrintToString(events(trace, "\"event\":\"note\""));
    expect_same_files(stalling.path("end.png"), host.path("end.png"));
}

// Connections that connect and say nothing, two hundred of them coming back
// whenever they are cut off, do not keep a machine out: it joins in
// seconds. The hosting machine says the first few of them, not all.
TEST(Online, IdleConnectionsDoNotKeepAMachineOut)
{
    ScratchDir dir;
    Machine host{dir.path, "host", {}}, joining{dir.path, "joining", {}};
    host.lines = {{200, "quit"}};
    joining.lines = {{190, "quit"}};
    host.start(host_options(2, DEFAULT_DELAY));
    int port = host.port();
    ASSERT_GT(port, 0);
    static int ready = enet_initialize();
    ASSERT_EQ(ready, 0);
    {
        IdleConnections idle(port, 200);
        usleep(500000);
        auto started = std::chrono::steady_clock::now();
        joining.start({"--join", "127.0.0.1:" + std::to_string(port)});
        EXPECT_EQ(joining.wait_line("kivo: joined 127.0.0.1:" + std::to_string(port) + " as "),
                  "machine 2");
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        printf("joined in %.2f s among 200 idle connections\n", seconds);
        EXPECT_LT(seconds, 5.0);
    }
    EXPECT_EQ(joining.finish(), 0) << joining.err();
    EXPECT_EQ(host.finish(), 0);
    std::string said = host.err();
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), RELAY_ENDPOINT_FAULTS_A_MINUTE) << said;
}

} // namespace
