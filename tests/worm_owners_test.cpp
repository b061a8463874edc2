// Which machine steers which worm: the worms given to machines as they
// come and go, the set-up lines that enable them, every machine (and a late
// joiner replaying) agreeing on both, and a machine's own keys turned into
// its worm's during a match.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "online_sim.h"
#include "worm_owners.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The set-up of a first run: worm 1 on the arrows against a computer worm.
const char FIRST_RUN[] = "worm1.enabled = 1\nworm1.left = 203\nworm1.right = 205\n"
                         "worm2.enabled = 1\nworm2.computer = 2\n";

// The set-up as the title hands it in: every worm's four lines.
std::string setup_text(const WormSetup worms[OWNED_WORMS])
{
    std::string text = "# as the title writes it\nhole_points = 0\n";
    for (int w = 0; w < OWNED_WORMS; w++) {
        const WormSetup &s = worms[w];
        char lines[160];
        snprintf(lines, sizeof lines,
                 "worm%d.enabled = %d\nworm%d.left = %d\nworm%d.right = %d\nworm%d.computer = %d\n",
                 w + 1, s.enabled, w + 1, s.left, w + 1, s.right, w + 1, s.computer);
        text += lines;
    }
    return text;
}

// A session's lockstep driven by hand, its owners, and the game's set-up
// that takes the lines handed out at title passes.
struct Session {
    Lockstep ls;
    WormOwners owners;
    WormSetup game[OWNED_WORMS] = {};
    uint32_t next_stay = 0;
    uint64_t retrace = 0; // delivered so far

    explicit Session(const char *setup)
    {
        lockstep_reset(&ls);
        worm_owners_start(&owners, 1);
        worm_setup_read(setup, game);
    }
    // A machine joins at the next retrace; it claims with its first bytes
    // unless it stays silent.
    void join(int machine, bool claims = true)
    {
        std::string fault;
        ASSERT_TRUE(lockstep_join(&ls, machine, retrace + 1, next_stay++, &fault)) << fault;
        std::vector<NetRetraceKeys> keys;
        if (claims)
            keys.push_back({retrace + 1, {OWN_WORM_CLAIM}});
        ASSERT_EQ(lockstep_add(&ls, machine, retrace + 1, 1, keys, &fault), LOCKSTEP_TAKEN);
        step();
    }
    void leave(int machine)
    {
        std::string fault;
        ASSERT_TRUE(lockstep_leave(&ls, machine, retrace + 1, &fault)) << fault;
        step();
    }
    // One retrace delivered, every present machine's bytes (none) added.
    void step(void)
    {
        uint64_t r = retrace + 1;
        for (const LockstepStay &m : ls.stays) {
            std::string fault;
            if (m.join <= r && r < m.leave && m.known_to <= r)
                lockstep_add(&ls, m.machine, r, 1, {}, &fault);
        }
        Bytes out;
        lockstep_deliver(&ls, r, &out);
        lockstep_forget_ended(&ls);
        retrace = r;
        worm_owners_delivered(&owners, &ls, r);
    }
    // A pass of the title: the lines it took ("" for none).
    std::string pass(void)
    {
        const char *lines = worm_owners_title_pass(&owners, setup_text(game).c_str());
        if (!lines)
            return "";
        worm_setup_read(lines, game);
        return lines;
    }
    // The worm (1..6) each machine number owns, 0 for none.
    std::vector<int> worms(int machines) const
    {
        std::vector<int> w;
        for (int m = 0; m < machines; m++)
            w.push_back(worm_owners_worm_of(&owners, m) + 1);
        return w;
    }
};

std::string enabled_lines(int worm, int left, int right)
{
    std::string w = "worm" + std::to_string(worm);
    std::string lines = w + ".enabled = 1\n" + w + ".computer = 0\n";
    if (left)
        lines += w + ".left = " + std::to_string(left) + "\n" + w + ".right = " +
                 std::to_string(right) + "\n";
    return lines;
}

// Which worm each machine gets, and the set-up lines that enable it, for
// the set-ups machines meet: an enabled player's worm is taken as it is,
// else a disabled worm is enabled with keys no other worm holds.
TEST(WormOwners, MachinesGetFreeWormsEnabledWithKeysNoOtherWormHolds)
{
    struct Case {
        const char *name;
        const char *setup;
        int machines;
        std::vector<int> worms; // per machine number, 1..6, 0 none
        std::string lines;
    } cases[] = {
        {"first run: the joiner gets worm 3 on Z and X", FIRST_RUN, 2, {1, 3},
         enabled_lines(3, 44, 45)},
        {"two players' worms: taken as they are",
         "worm1.enabled=1\nworm1.left=203\nworm1.right=205\nworm2.enabled=1\nworm2.left=30\n"
         "worm2.right=31\n",
         2, {1, 2}, ""},
        {"the game's own set-up: every worm enabled from the pool", "", 3, {1, 2, 3},
         enabled_lines(1, 44, 45) + enabled_lines(2, 49, 50) + enabled_lines(3, 16, 17)},
        {"a disabled worm keeps keys of its own that are free",
         "worm1.enabled=1\nworm1.left=203\nworm1.right=205\nworm2.left=30\nworm2.right=31\n", 2,
         {1, 2}, enabled_lines(2, 0, 0)},
        {"a disabled worm's keys that another worm holds are replaced",
         "worm1.enabled=1\nworm1.left=203\nworm1.right=205\nworm2.left=203\nworm2.right=17\n", 2,
         {1, 2}, enabled_lines(2, 44, 45)},
        {"the pool's pairs that worms hold are passed over",
         "worm1.enabled=1\nworm1.left=44\nworm1.right=50\nworm3.enabled=1\nworm3.left=16\n"
         "worm3.right=1\n",
         3, {1, 3, 2}, enabled_lines(2, 24, 25)},
        {"computer worms are not taken; without a free worm a machine gets none",
         "worm1.enabled=1\nworm1.left=203\nworm1.right=205\nworm2.enabled=1\nworm2.computer=1\n"
         "worm3.enabled=1\nworm3.computer=1\nworm4.enabled=1\nworm4.computer=1\n"
         "worm5.enabled=1\nworm5.computer=1\nworm6.enabled=1\nworm6.computer=1\n",
         2, {1, 0}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.setup);
        for (int m = 0; m < c.machines; m++)
            s.join(m);
        EXPECT_EQ(s.worms(c.machines), std::vector<int>(c.machines, 0))
            << "no worm before the title has handed in its set-up";
        EXPECT_EQ(s.pass(), c.lines);
        EXPECT_EQ(s.worms(c.machines), c.worms);
        EXPECT_EQ(s.pass(), "") << "a second pass changes nothing";
    }
}

// A machine that leaves frees its worm at once; one that comes back gets
// it again, and a newcomer takes a free enabled worm without waiting for
// the title. A machine that stays silent claims nothing.
TEST(WormOwners, LeavingFreesTheWormAndComingBackGetsItAgain)
{
    Session s(FIRST_RUN);
    s.join(0);
    s.join(1);
    s.join(2, false);
    s.pass();
    EXPECT_EQ(s.worms(3), (std::vector<int>{1, 3, 0}));
    s.leave(1);
    EXPECT_EQ(s.worms(3), (std::vector<int>{1, 0, 0}));
    s.join(1);
    EXPECT_EQ(s.worms(3), (std::vector<int>{1, 3, 0})) << "its worm again, mid-match";
    s.leave(1);
    s.leave(2);
    s.join(3);
    EXPECT_EQ(s.worms(4), (std::vector<int>{1, 0, 0, 3})) << "a free enabled worm";
    s.join(1);
    EXPECT_EQ(s.worms(4), (std::vector<int>{1, 0, 0, 3})) << "its worm is taken: wait for the title";
    EXPECT_EQ(s.pass(), enabled_lines(4, 49, 50));
    EXPECT_EQ(s.worms(4), (std::vector<int>{1, 4, 0, 3}));
}

// Keys set at the title that two machines' worms would share are parted
// at the next pass: the worm whose keys were just set gets a free pair.
TEST(WormOwners, KeysSetAtTheTitleNeverStealAnotherMachinesWorm)
{
    Session s(FIRST_RUN);
    s.join(0);
    s.join(1);
    s.pass(); // machine 2 on worm 3: Z and X
    s.game[2].left = 203; // worm 3 set to the arrows of worm 1
    s.game[2].right = 205;
    EXPECT_EQ(s.pass(), "worm3.left = 44\nworm3.right = 45\n");
    s.game[0].left = 45; // worm 1 set to X and the right arrow
    EXPECT_EQ(s.pass(), "worm1.left = 49\nworm1.right = 50\n");
    s.game[3] = {1, 44, 45, 0}; // a worm nobody owns may share keys, as at one keyboard
    EXPECT_EQ(s.pass(), "");
}

// Ownership is off in a session that started from the game's own set-up.
TEST(WormOwners, ASessionWithoutASetUpLeavesTheWormsToThePlayers)
{
    Session s("");
    worm_owners_start(&s.owners, 0);
    s.join(0);
    s.join(1);
    EXPECT_EQ(s.pass(), "");
    EXPECT_EQ(s.worms(2), (std::vector<int>{0, 0}));
}

Bytes keys(std::initializer_list<std::pair<int, int>> strokes) // code, down
{
    Bytes b;
    for (auto &s : strokes) {
        if (s.first >= 128)
            b.push_back(0xE0);
        b.push_back((unsigned char)((s.first & 0x7F) | (s.second ? 0 : 0x80)));
    }
    return b;
}

// During a match the player's own keys become their worm's; at the title
// they stay arrows; a release goes out as its press did; other keys pass.
TEST(WormOwners, OwnKeysBecomeTheWormsKeysDuringAMatch)
{
    const WormSetup worm3 = {1, 44, 45, 0};
    struct Step {
        const char *what;
        int in_match;
        Bytes in, out;
    } steps[] = {
        {"at the title the arrows move the cursor", 0, keys({{203, 1}, {203, 0}}),
         keys({{203, 1}, {203, 0}})},
        {"in a match they steer worm 3", 1, keys({{203, 1}, {205, 1}}),
         keys({{44, 1}, {45, 1}})},
        {"released after the match, as pressed", 0, keys({{203, 0}}), keys({{44, 0}})},
        {"pressed at the title, released in a match", 0, keys({{205, 0}, {205, 1}}),
         keys({{45, 0}, {205, 1}})},
        {"", 1, keys({{205, 0}}), keys({{205, 0}})},
        {"other keys pass", 1, keys({{1, 1}, {44, 1}, {200, 1}}),
         keys({{1, 1}, {44, 1}, {200, 1}})},
    };
    OwnKeys k;
    own_keys_start(&k, nullptr);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        Bytes b = s.in;
        own_keys_translate(&k, &worm3, s.in_match, &b);
        EXPECT_EQ(b, s.out);
    }
    Bytes none = keys({{203, 1}});
    own_keys_translate(&k, nullptr, 1, &none);
    EXPECT_EQ(none, keys({{203, 1}})) << "without a worm nothing is turned";

    struct Own {
        const char *setup;
        int left, right;
    } owns[] = {
        {"", 203, 205},
        {"worm1.left = 30\nworm1.right = 31\n", 30, 31},
        {"worm1.left = 30\nworm1.right = 30\n", 203, 205},
        {"worm1.left = 30\n", 203, 205},
    };
    for (const Own &o : owns) {
        own_keys_start(&k, o.setup);
        EXPECT_EQ(k.left, o.left) << o.setup;
        EXPECT_EQ(k.right, o.right) << o.setup;
    }
}

// --- every machine alike, over the session's own network in virtual time ---

// A sim machine with the owners and the set-up of its game: every
// retrace delivered is told to the owners; on "title" retraces a pass
// takes the lines into the set-up. What happened is written down.
struct Owned {
    sim::Machine *m;
    WormOwners owners;
    WormSetup game[OWNED_WORMS] = {};
    bool claimed = false;
    bool gone = false; // closed: stepped no more
    std::vector<std::string> log;

    Owned(sim::Machine *machine, const char *setup) : m(machine)
    {
        worm_owners_start(&owners, 1);
        worm_setup_read(setup, game);
    }
    // Before a step: the first bytes that count carry the claim.
    void before_step(void)
    {
        Member *me = m->member();
        if (!claimed && me->synced && !m->handed && !member_replaying(me, m->retrace)) {
            m->keys[m->retrace].push_back(OWN_WORM_CLAIM);
            claimed = true;
        }
    }
    void after_step(void)
    {
        uint64_t r = m->retrace - 1;
        worm_owners_delivered(&owners, &m->member()->ls, r);
        // Title and match take turns every 100 retraces.
        if (r / 100 % 2 == 0) {
            const char *lines = worm_owners_title_pass(&owners, setup_text(game).c_str());
            if (lines) {
                worm_setup_read(lines, game);
                log.push_back(std::to_string(r) + " lines " + lines);
            }
        }
        std::string owners_now;
        for (int mm = 0; mm < NET_MAX_MACHINES; mm++)
            owners_now += std::to_string(worm_owners_worm_of(&owners, mm)) + " ";
        if (log.empty() || owners_now != last_owners) {
            log.push_back(std::to_string(r) + " owners " + owners_now);
            last_owners = owners_now;
        }
    }
    std::string last_owners;
};

// Runs the network for ns, stepping every machine as Net::run does, with
// its owners told (Net::run itself is not used).
void run(sim::Net &net, std::vector<Owned *> &owned, uint64_t ns)
{
    for (uint64_t end = net.now + ns; net.now < end;) {
        net.now += sim::MS;
        loopback_set_time(net.loop, net.now);
        for (Owned *o : owned) {
            for (int i = 0; i < 10000 && !o->gone; i++) {
                o->before_step();
                if (!o->m->step(net.now))
                    break;
                o->after_step();
                if (!member_replaying(o->m->member(), o->m->retrace))
                    break;
            }
        }
    }
}

// The log up to retrace `before`.
std::vector<std::string> log_before(const Owned &o, uint64_t before)
{
    std::vector<std::string> kept;
    for (const std::string &line : o.log)
        if (std::stoull(line) < before)
            kept.push_back(line);
    return kept;
}

// Machines that join at the title and mid-match, one that stays silent and
// leaves, one that leaves and comes back, and a late joiner that replays it
// all, near and far apart (with jitter, loss and the delay that follows the
// round trips): every machine gives the same worms and takes the same lines
// at the same retraces.
TEST(WormOwners, EveryMachineAndALateJoinerAgreeOnOwnersAndLines)
{
    struct Case {
        int machines;
        LoopbackDistance distance; // of every machine, each way
        bool fixed_delay;
    } cases[] = {
        {2, {0, 0, 0, 0}, true},
        {3, {0, 0, 0, 0}, true},
        {2, {50 * sim::MS, 50 * sim::MS, 10 * sim::MS, 0.01}, false},
        {3, {25 * sim::MS, 100 * sim::MS, 10 * sim::MS, 0.01}, false},
    };
    for (const Case &c : cases) {
        int machines = c.machines;
        SCOPED_TRACE(std::to_string(machines) + " machines, " +
                     std::to_string(c.distance.out_ns / sim::MS) + " ms out");
        sim::Net net;
        net.fixed_delay = c.fixed_delay;
        std::vector<sim::Machine *> ms;
        std::vector<Owned *> owned;
        std::vector<std::unique_ptr<sim::Machine>> keep_m;
        std::vector<std::unique_ptr<Owned>> keep_o;
        auto add = [&](const std::string &name, bool claims) {
            keep_m.emplace_back(new sim::Machine(name));
            net.place(*keep_m.back(), c.distance);
            keep_o.emplace_back(new Owned(keep_m.back().get(), FIRST_RUN));
            keep_o.back()->claimed = !claims;
            ms.push_back(keep_m.back().get());
            owned.push_back(keep_o.back().get());
            return keep_m.back().get();
        };
        int port = net.host(*add("host", true));
        for (int i = 1; i < machines; i++) {
            net.join(*add("m" + std::to_string(i + 1), true), port);
            run(net, owned, 150 * sim::MS);
        }
        run(net, owned, 2 * sim::SECOND);
        sim::Machine *silent = add("silent", false);
        net.join(*silent, port);
        run(net, owned, 1500 * sim::MS);
        silent->close();
        owned.back()->gone = true;
        run(net, owned, 1500 * sim::MS);
        // Machine 2 leaves and comes back (as another program, with its
        // machine number), mid-match.
        ms[1]->close();
        owned[1]->gone = true;
        run(net, owned, 700 * sim::MS);
        net.join(*add("again", true), port);
        run(net, owned, 3 * sim::SECOND);
        sim::Machine *late = add("late", true);
        net.join(*late, port);
        run(net, owned, 3 * sim::SECOND);
        ASSERT_FALSE(late->ended()) << (late->err.empty() ? "" : late->err[0]);
        ASSERT_GT(late->retrace, 300u);

        uint64_t before = late->retrace;
        for (Owned *o : owned)
            if (!o->gone)
                before = std::min(before, o->m->retrace);
        std::vector<std::string> host_log = log_before(*owned[0], before);
        std::string all;
        for (const std::string &l : host_log)
            all += l + "\n";
        EXPECT_NE(all.find(" lines " + enabled_lines(3, 44, 45)), std::string::npos) << all;
        EXPECT_GT(host_log.size(), 4u + machines) << all << "machine 2 went and came back";
        EXPECT_EQ(log_before(*owned.back(), before), host_log) << "the late joiner";
        EXPECT_EQ(log_before(*owned[owned.size() - 2], before),
                  log_before(*owned.back(), before))
            << "the machine that came back";
        if (machines == 3) {
            EXPECT_EQ(log_before(*owned[2], before), host_log);
        }
        // The machine that came back has machine 2's worm again.
        int number = owned[owned.size() - 2]->m->member()->machine;
        EXPECT_EQ(number, 1);
        EXPECT_EQ(worm_owners_worm_of(&owned[0]->owners, number), 2);
    }
}

} // namespace
