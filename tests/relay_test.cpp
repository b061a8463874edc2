// The hub of an online session, driven by hand: connections arrive, say
// hello, send bytes and digests, break, come back and go, in virtual time;
// what the relay sends each of them and says is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net_protocol.h"
#include "relay.h"

namespace {

typedef std::vector<unsigned char> Bytes;
const uint64_t SECOND = 1000000000ULL;
const int DELAY = 6;

// The relay under test and everything it answered.
struct Hub {
    Relay relay;
    std::map<int, std::vector<NetMessage>> inbox; // per connection
    std::map<int, int> ended;                     // connection -> at once
    std::vector<std::string> out, err;
    uint64_t bytes_sent = 0;
    uint64_t secrets = 0;
    bool no_secrets = false;
    uint64_t now = 0;
    std::set<int> full_windows; // connections with a window's worth waiting

    static void send(void *context, int id, const Bytes &packet)
    {
        Hub *h = (Hub *)context;
        NetMessage m;
        std::string fault;
        EXPECT_EQ(net_decode(packet.data(), packet.size(), &m, &fault), 1) << fault;
        h->inbox[id].push_back(m);
        h->bytes_sent += packet.size();
    }
    static void disconnect(void *context, int id, int at_once) { ((Hub *)context)->ended[id] = at_once; }
    static void say(void *context, int to_stderr, const std::string &line)
    {
        (to_stderr ? ((Hub *)context)->err : ((Hub *)context)->out).push_back(line);
    }
    // Secrets counted from 1000, or none while no_secrets is set.
    static int secret(void *context, uint64_t *secret)
    {
        Hub *h = (Hub *)context;
        if (h->no_secrets)
            return 0;
        *secret = 1000 + h->secrets++;
        return 1;
    }
    static int window_full(void *context, int id)
    {
        return (int)((Hub *)context)->full_windows.count(id);
    }

    Hub(std::vector<NetFileDigest> files = {{"data.001", 1}})
    {
        RelayStart start;
        start.settings = {786520, 486, 1024, 0, 1, "worm1.enabled = 1\n"};
        start.delay = DELAY;
        start.players = 1;
        start.files = files;
        relay_init(&relay, start, {this, send, disconnect, say, secret, window_full});
    }

    void arrive(int id, const std::string &address = "10.0.0.1:5000")
    {
        relay_arrived(&relay, id, address, now);
    }
    void receive(int id, const NetMessage &m)
    {
        Bytes packet;
        net_encode(m, &packet);
        relay_received(&relay, id, packet.data(), packet.size(), now);
    }
    void pass(uint64_t ns)
    {
        now += ns;
        relay_tick(&relay, now);
    }
    // The messages of a type the connection got, taken out of its inbox.
    std::vector<NetMessage> take(int id, uint8_t type)
    {
        std::vector<NetMessage> found, rest;
        for (const NetMessage &m : inbox[id])
            (m.type == type ? found : rest).push_back(m);
        inbox[id] = rest;
        return found;
    }
};

NetMessage hello(std::vector<NetFileDigest> files = {{"data.001", 1}})
{
    NetMessage m = NetMessage();
    m.type = NET_HELLO;
    m.version = NET_PROTOCOL_VERSION;
    m.files = files;
    return m;
}

// A connection that arrives and is welcomed; its welcome.
NetMessage join(Hub &h, int id, const std::string &address = "10.0.0.1:5000")
{
    h.arrive(id, address);
    h.receive(id, hello());
    std::vector<NetMessage> w = h.take(id, NET_WELCOME);
    EXPECT_EQ(w.size(), 1u);
    return w.empty() ? NetMessage() : w[0];
}

NetMessage input(int machine, uint64_t first, uint32_t span, std::vector<NetRetraceKeys> keys = {})
{
    NetMessage m = NetMessage();
    m.type = NET_INPUT;
    m.machine = (uint8_t)machine;
    m.retrace = first;
    m.span = span;
    m.keys = keys;
    return m;
}

// The machines' bytes, empty, from retrace `from` up to `to`, in steps no
// machine can run ahead of the others by; connection and machine number
// per machine.
void keep_up(Hub &h, const std::vector<std::pair<int, int>> &machines, uint64_t from, uint64_t to)
{
    for (uint64_t r = from; r < to; r += DELAY)
        for (auto &m : machines)
            h.receive(m.first, input(m.second, r, (uint32_t)std::min<uint64_t>(DELAY, to - r)));
}

// What a connection was told, in order, as text: "joined 2 at 7 (stay 1)",
// "left 2 at 9 (stay 1)", "bundle 7+3: 1 2" (machines listed).
std::vector<std::string> told(Hub &h, int id)
{
    std::vector<std::string> lines;
    for (const NetMessage &m : h.inbox[id]) {
        std::string machine = std::to_string(m.machine + 1);
        if (m.type == NET_JOINED || m.type == NET_LEFT)
            lines.push_back((m.type == NET_JOINED ? "joined " : "left ") + machine + " at " +
                            std::to_string(m.retrace) + " (stay " + std::to_string(m.stay) + ")");
        if (m.type == NET_BUNDLE) {
            std::string line = "bundle " + std::to_string(m.retrace) + "+" + std::to_string(m.span) + ":";
            for (const NetMachineKeys &part : m.machines)
                line += " " + std::to_string(part.machine + 1);
            lines.push_back(line);
        }
    }
    h.inbox[id].clear();
    return lines;
}

// Machines that do not fit, or that the system has no secret for, are
// refused with the reason named, on stderr too; the first machine gets the start settings and runs live from
// retrace 1; a seventh is one too many.
TEST(Relay, HellosAreCheckedAndMachinesWelcomedWithTheStartSettings)
{
    Hub h;
    struct Case {
        NetMessage hello;
        const char *reason;
        bool no_secrets;
    } cases[] = {
        {hello(), "protocol version 2 differs from the hosting machine's 4", false},
        {hello({{"data.001", 2}}), "data file data.001 differs from the one on the hosting machine",
         false},
        {hello({}), "data file data.001 is missing on the joining machine", false},
        {hello({{"data.001", 1}, {"zz", 1}}), "data file zz is not on the hosting machine", false},
        {hello(),
         "the hosting machine cannot make the secret of this machine's place: the system gives "
         "no random numbers",
         true},
    };
    cases[0].hello.version = 2;
    int id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        h.no_secrets = c.no_secrets;
        h.arrive(++id);
        h.receive(id, c.hello);
        std::vector<NetMessage> refusal = h.take(id, NET_REFUSE);
        ASSERT_EQ(refusal.size(), 1u);
        EXPECT_EQ(refusal[0].reason, c.reason);
        EXPECT_EQ(h.ended.count(id), 1u);
        EXPECT_EQ(h.err.back(), std::string("refused 10.0.0.1:5000: ") + c.reason);
    }
    h.no_secrets = false;
    // None of them took a machine number or a stay.
    for (int machine = 0; machine < NET_MAX_MACHINES; machine++) {
        NetMessage w = join(h, machine, "10.0.0." + std::to_string(machine) + ":1");
        EXPECT_EQ(w.machine, machine);
        EXPECT_EQ(w.stay, (uint32_t)machine);
        EXPECT_EQ(w.token, 1000u + machine);
        EXPECT_EQ(w.delay, DELAY);
        EXPECT_EQ(w.retrace, 1u);
        EXPECT_EQ(w.start.bios_ticks, 786520u);
        EXPECT_EQ(w.start.no_vga, 1);
        EXPECT_EQ(w.start.setup, "worm1.enabled = 1\n");
        EXPECT_EQ(h.out.back(), "machine " + std::to_string(machine + 1) + " joined from 10.0.0." +
                                    std::to_string(machine) + ":1");
    }
    h.arrive(50);
    h.receive(50, hello());
    std::vector<NetMessage> full = h.take(50, NET_REFUSE);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].reason, "the session is full: six machines play already");
    EXPECT_EQ(relay_members(&h.relay).size(), 6u);
}

// Each machine gets the others' bytes in one message per run of retraces
// once all are here; while one is late, the others' go after a second, and
// a machine's own bytes never come back to it.
TEST(Relay, BytesGoBundledOnceAllAreHereAndAfterASecondWithoutALateOne)
{
    Hub h;
    join(h, 1);
    join(h, 2);
    join(h, 3);
    EXPECT_EQ(told(h, 1), (std::vector<std::string>{"joined 1 at 7 (stay 0)", "joined 2 at 7 (stay 1)",
                                                     "joined 3 at 7 (stay 2)"}));
    told(h, 2);
    told(h, 3);
    h.receive(1, input(0, 7, 2, {{8, {0x1E}}}));
    EXPECT_EQ(told(h, 2), std::vector<std::string>{});
    EXPECT_EQ(told(h, 3), std::vector<std::string>{});
    h.receive(2, input(1, 7, 3));
    EXPECT_EQ(told(h, 3), std::vector<std::string>{"bundle 7+2: 1 2"});
    h.receive(3, input(2, 7, 1));
    EXPECT_EQ(told(h, 1), std::vector<std::string>{"bundle 7+1: 2 3"});
    EXPECT_EQ(told(h, 2), std::vector<std::string>{"bundle 7+1: 1 3"});
    // Machine 3 is late from retrace 8 on: after a second, machine 1 gets
    // machine 2's bytes without machine 3's.
    h.pass(SECOND / 2);
    EXPECT_EQ(told(h, 1), std::vector<std::string>{});
    h.pass(SECOND / 2);
    EXPECT_EQ(told(h, 1), std::vector<std::string>{"bundle 8+2: 2"});
    EXPECT_EQ(told(h, 2), std::vector<std::string>{"bundle 8+1: 1"});
    h.receive(3, input(2, 8, 2));
    EXPECT_EQ(told(h, 1), std::vector<std::string>{"bundle 8+2: 3"});
    EXPECT_EQ(told(h, 2), std::vector<std::string>{"bundle 8+1: 3"});
    // A machine's own bytes never come back to it.
    for (int id : {1, 2, 3})
        for (const NetMessage &m : h.inbox[id])
            for (const NetMachineKeys &part : m.machines)
                EXPECT_NE(part.machine, id - 1);
}

// A machine joining late hears of every stay that carried keys and of its
// own, and gets the log to replay, in messages no larger than one packet; a
// leaving machine's end is told where its bytes end.
TEST(Relay, ALateJoinerGetsTheLogAndHearsOfStaysInOrder)
{
    Hub h;
    join(h, 1);
    join(h, 2);
    // Machine 2 presses and releases F12 16 times a retrace, long enough
    // that its bytes do not fit one message.
    Bytes presses;
    for (int i = 0; i < 16; i++)
        presses.insert(presses.end(), {0x58, 0xD8});
    for (uint64_t r = 7; r < 2507; r += 5) {
        std::vector<NetRetraceKeys> keys;
        for (uint64_t k = r; k < r + 5; k++)
            keys.push_back({k, presses});
        h.receive(1, input(0, r, 5));
        h.receive(2, input(1, r, 5, keys));
    }
    relay_gone(&h.relay, 2, 0, h.now);
    EXPECT_EQ(h.out.back(), "machine 2 left");
    EXPECT_EQ(told(h, 1).back(), "left 2 at 2507 (stay 1)");
    join(h, 3);
    std::vector<std::string> lines = told(h, 3);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "joined 1 at 7 (stay 0)");
    EXPECT_EQ(lines[1], "joined 2 at 7 (stay 1)");
    EXPECT_EQ(lines[lines.size() - 2], "left 2 at 2507 (stay 1)");
    EXPECT_EQ(lines.back(), "joined 2 at 2507 (stay 2)") << "its own stay, as machine 2 again";
    uint64_t covered = 7;
    for (size_t i = 2; i + 2 < lines.size(); i++) {
        EXPECT_EQ(lines[i].substr(0, 7 + std::to_string(covered).size()),
                  "bundle " + std::to_string(covered));
        covered = std::stoull(lines[i].substr(7)) + std::stoull(lines[i].substr(lines[i].find('+') + 1));
    }
    EXPECT_EQ(covered, 2507u);
    EXPECT_GT(lines.size(), 5u) << "the log took more than one message";
}

// Thousands of visitors that join and leave without a key cost the next
// machine to join nothing: it is told of no stay but the present ones.
TEST(Relay, StaysWithoutKeysAreNotReplayed)
{
    for (int visitors : {0, 1, 5000}) {
        SCOPED_TRACE(std::to_string(visitors) + " visitors");
        Hub h;
        join(h, 1);
        for (int v = 0; v < visitors; v++) {
            NetMessage w = join(h, 1000 + v);
            EXPECT_EQ(w.machine, 1);
            relay_gone(&h.relay, 1000 + v, 0, h.now);
        }
        h.pass(2 * SECOND);
        uint64_t before = h.bytes_sent;
        NetMessage w = join(h, 2);
        EXPECT_EQ(w.machine, 1);
        EXPECT_EQ(w.stay, (uint32_t)visitors + 1);
        EXPECT_EQ(told(h, 2), (std::vector<std::string>{"joined 1 at 7 (stay 0)",
                                                         "joined 2 at 7 (stay " +
                                                             std::to_string(visitors + 1) + ")"}));
        EXPECT_LT(h.bytes_sent - before, 200u);
    }
}

// Connections that say nothing are limited per address and in all; the
// oldest gives way at once, and one that stays silent is cut off after
// three seconds. Each is said (the log's owner keeps a flood short).
TEST(Relay, StrangersCannotKeepMachinesOut)
{
    Hub h;
    join(h, 1, "10.0.0.1:1");
    for (int i = 0; i < 200; i++)
        h.arrive(100 + i, "10.0.0.9:" + std::to_string(i));
    // From one address, the newest four stay.
    int stayed = 0;
    for (int i = 0; i < 200; i++)
        if (!h.ended.count(100 + i))
            stayed++;
    EXPECT_EQ(stayed, RELAY_STRANGERS_PER_ADDRESS);
    EXPECT_EQ(h.ended.count(299), 0u);
    EXPECT_EQ(h.ended[100], 1) << "at once";
    for (int i = 0; i < 40; i++)
        h.arrive(400 + i, "10.1." + std::to_string(i) + ".1:1");
    stayed = 0;
    for (auto &c : h.relay.connections)
        stayed += c.second.machine < 0;
    EXPECT_EQ(stayed, RELAY_STRANGERS);
    // A machine that says hello now is welcomed.
    NetMessage w = join(h, 2, "10.0.0.9:999");
    EXPECT_EQ(w.machine, 1);
    h.pass(3 * SECOND);
    EXPECT_EQ(h.ended[439], 0) << "cut off in order, not at once";
    // 196 + 28 + 1 made way, 15 went silent.
    std::map<std::string, int> why;
    for (const std::string &line : h.err)
        why[line.substr(line.find(" cut off: ") + 10)]++;
    EXPECT_EQ(why, (std::map<std::string, int>{{"it made way for a newer connection", 225},
                                               {"it did not say hello in time", 15}}));
    EXPECT_EQ(h.err[0], "10.0.0.9:0 cut off: it made way for a newer connection");
}

// One line for the first malformed, unexpected or repeated message of a
// connection, the rest counted; twenty malformed ones cut it off.
TEST(Relay, NoiseFromAConnectionIsSaidOnceAndCounted)
{
    Hub h;
    join(h, 1);
    join(h, 2);
    h.receive(2, input(1, 7, 2));
    for (int i = 0; i < 5; i++) {
        Bytes junk = {0xFF, (unsigned char)i};
        relay_received(&h.relay, 2, junk.data(), junk.size(), h.now);
        h.receive(2, input(1, 7, 1));
        NetMessage desync = NetMessage();
        desync.type = NET_DESYNC;
        h.receive(2, desync);
    }
    EXPECT_EQ(h.err, (std::vector<std::string>{
                         "dropped a malformed message from machine 2: unknown message type 255",
                         "dropped a repeated message: machine 2 sent retraces 7 on again",
                         "dropped a message of type 8 from machine 2"}));
    relay_gone(&h.relay, 2, 0, h.now);
    EXPECT_EQ(h.err.back(), "dropped 12 more messages from machine 2");
    join(h, 3);
    for (int i = 0; i < RELAY_MALFORMED_LIMIT; i++) {
        Bytes junk = {0};
        relay_received(&h.relay, 3, junk.data(), junk.size(), h.now);
    }
    EXPECT_EQ(h.err.back(), "machine 2 cut off: too many malformed messages");
    EXPECT_EQ(h.out.back(), "machine 2 left");
}

// A machine whose connection broke keeps its place: the others wait, and it
// comes back with its token to be sent what it lacks; a wrong token is
// refused, and after thirty seconds the place is given up.
TEST(Relay, ABrokenConnectionKeepsItsPlaceForThirtySeconds)
{
    Hub h;
    join(h, 1);
    NetMessage w = join(h, 2);
    h.receive(1, input(0, 7, 7));
    h.receive(2, input(1, 7, 4, {{8, {0x1E}}}));
    relay_gone(&h.relay, 2, 1, h.now);
    EXPECT_EQ(h.out.back(), "machine 2 lost its connection; its place is kept for 30 s");
    ASSERT_EQ(relay_members(&h.relay).size(), 2u);
    EXPECT_EQ(relay_members(&h.relay)[1].away, 1);
    h.pass(20 * SECOND);
    told(h, 1);
    // A stranger naming the place without its token.
    NetMessage thief = hello();
    thief.resume = 1;
    thief.stay = w.stay;
    thief.token = w.token + 1;
    thief.retrace = 1;
    h.arrive(3);
    h.receive(3, thief);
    ASSERT_EQ(h.take(3, NET_REFUSE).size(), 1u);
    // The machine itself, having run up to retrace 9.
    NetMessage back = thief;
    back.token = w.token;
    back.retrace = 9;
    h.arrive(4, "10.0.0.2:7000");
    h.receive(4, back);
    std::vector<NetMessage> resumed = h.take(4, NET_RESUMED);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].machine, 1);
    EXPECT_EQ(resumed[0].retrace, 11u) << "its bytes are known up to there";
    EXPECT_EQ(h.out.back(), "machine 2 is back from 10.0.0.2:7000");
    EXPECT_EQ(told(h, 4), (std::vector<std::string>{"joined 1 at 7 (stay 0)", "joined 2 at 7 (stay 1)",
                                                     "bundle 9+5: 1"}));
    h.receive(4, input(1, 11, 6));
    EXPECT_EQ(told(h, 1), std::vector<std::string>{"bundle 11+6: 2"});
    // Gone again, for good this time.
    relay_gone(&h.relay, 4, 1, h.now);
    h.pass(29 * SECOND);
    EXPECT_EQ(relay_members(&h.relay).size(), 2u);
    h.pass(1 * SECOND);
    EXPECT_EQ(h.out.back(), "machine 2 left");
    EXPECT_EQ(told(h, 1), std::vector<std::string>{"left 2 at 17 (stay 1)"});
}

// Screens that differ at one retrace stop the game everywhere; a relay
// needs no machine of its own, and lives on when the first machine leaves.
TEST(Relay, DifferingScreensStopEveryMachineAndTheRoomOutlivesItsOpener)
{
    Hub h;
    join(h, 1);
    join(h, 2);
    keep_up(h, {{1, 0}, {2, 1}}, 7, 207);
    NetMessage digest = NetMessage();
    digest.type = NET_DIGEST;
    digest.retrace = 128;
    digest.digest = 5;
    h.receive(1, digest);
    h.receive(2, digest);
    EXPECT_TRUE(h.take(1, NET_DESYNC).empty());
    relay_gone(&h.relay, 1, 0, h.now);
    NetMessage w = join(h, 3);
    EXPECT_EQ(w.machine, 0) << "the opener's number is free again";
    EXPECT_EQ(w.retrace, 201u);
    keep_up(h, {{3, 0}, {2, 1}}, 207, 307);
    digest.retrace = 256;
    h.receive(2, digest);
    digest.digest = 6;
    h.receive(3, digest);
    for (int id : {2, 3}) {
        std::vector<NetMessage> stop = h.take(id, NET_DESYNC);
        ASSERT_EQ(stop.size(), 1u) << id;
        EXPECT_EQ(stop[0].retrace, 256u);
    }
    EXPECT_EQ(h.relay.desync_who, "machines 1 and 2");
}

// With three machines or more, screens are judged once every machine has
// given its digest: one that differs from the rest is told and cut off,
// and the others play on; no digest most share stops every machine.
TEST(Relay, AMachineWhoseScreenDiffersFromTheOthersIsCutOffAlone)
{
    Hub h;
    for (int id : {1, 2, 3, 4})
        join(h, id);
    keep_up(h, {{1, 0}, {2, 1}, {3, 2}, {4, 3}}, 7, 307);
    NetMessage digest = NetMessage();
    digest.type = NET_DIGEST;
    digest.retrace = 128;
    struct Case {
        int id;
        uint64_t digest;
    } first[] = {{1, 5}, {2, 6}, {3, 5}, {4, 5}};
    for (const Case &c : first) {
        EXPECT_TRUE(h.ended.empty()) << "judged before every machine gave its digest";
        digest.digest = c.digest;
        h.receive(c.id, digest);
    }
    ASSERT_EQ(h.take(2, NET_DESYNC).size(), 1u);
    EXPECT_EQ(h.ended.count(2), 1u);
    EXPECT_EQ(h.err.back(), "machine 2 cut off: its screen differed from the others' at retrace 128");
    EXPECT_EQ(h.out.back(), "machine 2 left");
    EXPECT_FALSE(h.relay.desynced);
    for (int id : {1, 3, 4})
        EXPECT_TRUE(h.take(id, NET_DESYNC).empty()) << id;
    // The three play on; then all three differ, and the game stops.
    keep_up(h, {{1, 0}, {3, 2}, {4, 3}}, 307, 407);
    digest.retrace = 256;
    for (const Case &c : {Case{1, 7}, Case{3, 8}, Case{4, 9}}) {
        digest.digest = c.digest;
        h.receive(c.id, digest);
    }
    for (int id : {1, 3, 4})
        EXPECT_EQ(h.take(id, NET_DESYNC).size(), 1u) << id;
    EXPECT_EQ(h.relay.desync_who, "machines 1, 3 and 4");
}

// Machines that say hello and vanish before they play hold no seat; a
// machine that played keeps its place while it is away.
TEST(Relay, AnEntrantThatNeverPlayedHoldsNoSeat)
{
    Hub h;
    join(h, 1);
    keep_up(h, {{1, 0}}, 7, 20);
    for (int id = 2; id <= 6; id++) {
        join(h, id);
        relay_gone(&h.relay, id, 1, h.now);
    }
    EXPECT_EQ(h.relay.places.size(), 1u);
    EXPECT_EQ(h.out.back(), "machine 2 left");
    EXPECT_EQ(h.out[h.out.size() - 2], "machine 2 lost its connection before it played");
    NetMessage w = join(h, 7);
    keep_up(h, {{1, 0}, {7, w.machine}}, 20, 40);
    relay_gone(&h.relay, 7, 1, h.now);
    EXPECT_EQ(h.relay.places.size(), 2u);
    EXPECT_TRUE(h.relay.places[w.machine].away);
}

// No more is made for a connection while its window is full: a late
// joiner's log goes as it takes it.
TEST(Relay, ALateJoinerIsSentTheLogAsItTakesIt)
{
    Hub h;
    join(h, 1);
    for (uint64_t r = 7; r < 2007; r += DELAY)
        h.receive(1, input(0, r, DELAY, {{r, {0x1E}}}));
    h.full_windows.insert(2);
    join(h, 2);
    EXPECT_TRUE(h.take(2, NET_BUNDLE).empty());
    h.full_windows.clear();
    relay_writable(&h.relay, 2, h.now);
    size_t keys = 0;
    for (const NetMessage &m : h.take(2, NET_BUNDLE))
        for (const NetMachineKeys &part : m.machines)
            keys += part.keys.size();
    EXPECT_EQ(keys, (2000u + DELAY - 1) / DELAY);
}

} // namespace
