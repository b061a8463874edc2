// The note over the picture's edge: its text for each kind of wait, Num
// Lock presses by machine from the delivered bytes, the pace that stays
// low, the facts of real sessions (a frozen machine, a hub that went away)
// over the loopback network in virtual time, and a note that no screenshot
// sees.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "i_backend.h"
#include "online_sim.h"
#include "scratch_dir.h"
#include "test_pc.h"
#include "wait_note.h"

namespace {

const uint64_t MS = 1000000ULL, SECOND = 1000000000ULL;

// A pace of 48 a second, of 60, since the delay was delay_before.
void slow(WaitFacts &f, int delay_before, int delay, int waiting_percent)
{
    f.slow_pace = 48;
    f.rate = 60;
    f.delay_before = delay_before;
    f.delay = delay;
    f.waiting_percent = waiting_percent;
}

TEST(WaitNote, EachWaitIsSaidAndTheMostPressingFirst)
{
    auto facts = [](auto change) {
        WaitFacts f;
        f.own_machine = 0;
        change(f);
        return f;
    };
    struct Case {
        WaitFacts facts;
        std::string note;
    } cases[] = {
        {facts([](WaitFacts &) {}), ""},
        {facts([](WaitFacts &f) {
             f.hub = "the room server";
             f.hub_away = 1;
             f.hub_left_ns = 12 * SECOND + 300 * MS;
             f.waiting_for = "machine 2";
             f.waited_ns = 5 * SECOND;
         }),
         "the room server does not answer - trying again (13 s left)"},
        {facts([](WaitFacts &f) {
             f.hub = "the hosting machine";
             f.hub_away = 1;
             f.hub_left_ns = 1;
         }),
         "the hosting machine does not answer - trying again (1 s left)"},
        {facts([](WaitFacts &f) {
             f.waiting_for = "machine 2";
             f.waited_ns = WAIT_NOTE_AFTER_NS - 1;
         }),
         ""},
        {facts([](WaitFacts &f) {
             f.waiting_for = "machine 2";
             f.waited_ns = WAIT_NOTE_AFTER_NS;
             f.paused_by = 2;
         }),
         "waiting for machine 2 (its connection is slow)"},
        {facts([](WaitFacts &f) {
             f.waiting_for = "machines 2, 3";
             f.waited_ns = SECOND;
         }),
         "waiting for machines 2, 3 (their connections are slow)"},
        {facts([](WaitFacts &f) {
             f.waiting_for = "machine 4";
             f.waited_ns = 7 * SECOND + 900 * MS;
         }),
         "waiting for machine 4 (nothing from it for 7 s)"},
        {facts([](WaitFacts &f) {
             f.waiting_for = "machines 2, 3";
             f.waited_ns = WAIT_NOTE_SILENT_NS;
         }),
         "waiting for machines 2, 3 (nothing from them for 3 s)"},
        {facts([](WaitFacts &f) {
             f.waiting_for = "2 more machines";
             f.waited_ns = SECOND;
         }),
         "waiting for 2 more machines to join"},
        {facts([](WaitFacts &f) {
             f.paused_by = 2;
             slow(f, 6, 9, 0);
         }),
         "machine 3 paused the game (Num Lock goes on)"},
        {facts([](WaitFacts &f) { f.paused_by = 0; }),
         "this machine paused the game (Num Lock goes on)"},
        {facts([](WaitFacts &f) { slow(f, 6, 9, 0); }),
         "the game runs slow (48 a second, of 60): the key delay is raised to 9"},
        {facts([](WaitFacts &f) { slow(f, 6, 6, 40); }),
         "the game runs slow (48 a second, of 60): the other machines' bytes come late for the "
         "key delay of 6"},
        {facts([](WaitFacts &f) { slow(f, 9, 7, 5); }),
         "the game runs slow (48 a second, of 60): this machine cannot keep the pace"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wait_note_text(c.facts), c.note);
}

// Num Lock's make code (0x45, not behind 0xE0) pauses a match: by the
// machine whose bytes carried it; the next press by any machine goes on.
TEST(WaitNote, NumLockPressesPauseByMachine)
{
    struct Step {
        int machine;
        std::vector<unsigned char> bytes;
        int match_underway;
        int paused_by; // after the step
    } steps[] = {
        {2, {0x45}, 0, -1},             // at the title Num Lock pauses nothing
        {2, {0xC5}, 1, -1},             // a release is no press
        {2, {0x45}, 1, 2},              // machine 3 pauses
        {2, {0xC5}, 1, 2},
        {1, {0xE0, 0x45}, 1, 2},        // an extended key with the same code
        {1, {0xE0}, 1, 2},              // a prefix carried over to the next retrace...
        {1, {0x45, 0xC5}, 1, 2},        // ...still makes it another key
        {0, {0xE0}, 1, 2},              // a prefix of one machine is not another's
        {3, {0x45}, 1, -1},             // machine 4 goes on
        {0, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, 1, 0}, // Pause sends Num Lock's make
        {0, {}, 0, -1},                 // the match ended
    };
    WaitNotes notes;
    int index = 0;
    for (const Step &s : steps) {
        wait_notes_keys(&notes, s.machine, s.bytes, s.match_underway);
        EXPECT_EQ(notes.paused_by, s.paused_by) << "step " << index;
        index++;
    }
}

// Retraces at the rate a second for the seconds, from real time at on;
// the PC's clock keeps 60 a second whatever the pace.
void run_at(WaitNotes *notes, uint64_t *at, uint64_t *pc_at, int rate, double seconds,
            int delay, uint64_t waited_ns = 0)
{
    for (int i = 0; i < (int)(rate * seconds); i++) {
        *at += SECOND / rate;
        *pc_at += SECOND / 60;
        wait_notes_retrace(notes, *at, *pc_at, waited_ns, delay);
    }
}

// The pace is said once it has stayed below 55 a second for two seconds,
// with what the key delay does; it goes when the pace is back.
TEST(WaitNote, APaceThatStaysLowIsSaidWithTheDelay)
{
    Member m = Member();
    m.machine = 0;
    m.delay = 6;
    WaitNotes notes;
    uint64_t at = 0, pc_at = 0;
    auto note = [&] { return wait_note_text(wait_notes_facts(&notes, &m, nullptr, 1, 0, 0, at)); };
    run_at(&notes, &at, &pc_at, 60, 3, 6);
    EXPECT_EQ(note(), "");
    run_at(&notes, &at, &pc_at, 56, 3, 6);
    EXPECT_EQ(note(), "") << "56 a second is fast enough";
    run_at(&notes, &at, &pc_at, 40, 1.5, 6, 10 * MS);
    EXPECT_EQ(note(), "") << "slow for less than two seconds";
    run_at(&notes, &at, &pc_at, 40, 0.75, 6, 10 * MS);
    EXPECT_EQ(note(), "the game runs slow (40 a second, of 60): the other machines' bytes come "
                      "late for the key delay of 6");
    m.delay = 9;
    EXPECT_EQ(note(), "the game runs slow (40 a second, of 60): the key delay is raised to 9");
    run_at(&notes, &at, &pc_at, 60, 1, 9);
    EXPECT_EQ(note(), "") << "the pace is back";
    run_at(&notes, &at, &pc_at, 25, 3, 9);
    EXPECT_EQ(note(), "the game runs slow (25 a second, of 60): this machine cannot keep the pace");
}

// A note stays a second before it goes, so that a game that stops and goes
// does not make it flicker; another note replaces it at once.
TEST(WaitNote, ANoteStaysASecondUnlessReplaced)
{
    WaitNotes notes;
    EXPECT_FALSE(wait_notes_change(&notes, "", 0));
    EXPECT_TRUE(wait_notes_change(&notes, "waiting for machine 2 (its connection is slow)", SECOND));
    EXPECT_FALSE(wait_notes_change(&notes, "", SECOND + 500 * MS));
    EXPECT_TRUE(wait_notes_change(&notes, "machine 2 paused the game (Num Lock goes on)",
                                  SECOND + 600 * MS));
    EXPECT_FALSE(wait_notes_change(&notes, "machine 2 paused the game (Num Lock goes on)",
                                   3 * SECOND));
    EXPECT_TRUE(wait_notes_change(&notes, "", 3 * SECOND));
    EXPECT_EQ(notes.shown, "");
}

// Real sessions over the loopback network, 20 ms each way: a frozen
// machine is waited for, with its number; a machine whose connection to
// the hub broke says that the hub does not answer, and counts down.
TEST(WaitNote, AFrozenMachineAndAHubGoneAreSaid)
{
    using namespace sim;
    Net net;
    loopback_set_latency(net.loop, 20 * MS);
    loopback_set_timeout(net.loop, 60 * SECOND);
    Machine host("host"), joining("joining");
    int port = net.host(host);
    net.join(joining, port);
    ASSERT_TRUE(net.run_until([&] { return joining.member()->synced && joining.retrace > 100; },
                              10 * SECOND));
    WaitNotes notes;
    auto note = [&](Machine &m, const OnlineGuest *guest, uint64_t waited) {
        return wait_note_text(
            wait_notes_facts(&notes, m.member(), guest, m.retrace, 1, waited, net.now));
    };
    joining.frozen = 1;
    net.run(SECOND);
    ASSERT_FALSE(member_ready(host.member(), host.retrace));
    EXPECT_EQ(note(host, nullptr, 300 * MS), "waiting for machine 2 (its connection is slow)");
    EXPECT_EQ(wait_notes_whom(host.member(), nullptr, host.retrace), "machine 2");
    joining.frozen = 0;
    uint64_t waited_at = host.retrace;
    bool went_on = net.run_until([&] { return host.retrace > waited_at; }, 5 * SECOND);
    ASSERT_TRUE(went_on);

    loopback_break(host.host.served.ep);
    host.frozen = 1;
    uint64_t broke = net.now;
    ASSERT_TRUE(net.run_until([&] { return joining.guest.state == GUEST_RECONNECTING; }, SECOND));
    // The connection is found broken a few milliseconds after the cut.
    net.run(broke + 12 * SECOND + 500 * MS - net.now);
    EXPECT_EQ(note(joining, &joining.guest, 10 * SECOND),
              "the hosting machine does not answer - trying again (18 s left)");
    EXPECT_EQ(wait_notes_whom(joining.member(), &joining.guest, joining.retrace),
              "the hosting machine");
}

// The note is the backend's, beside the screen: a screenshot with it
// showing is the one without, and the headless PC writes it to the
// trace for whoever reads what the player was told.
TEST(WaitNote, TheNoteIsNoPartOfTheScreen)
{
    test_pc_reset();
    ScratchDir dir;
    test_pc_retraces(2);
    ASSERT_EQ(I_SaveScreenshot((dir.path + "/without.png").c_str()), 0);
    long mark = test_pc_trace_size();
    backend->show_note("waiting for machine 2 (its connection is slow)");
    test_pc_retraces(2);
    ASSERT_EQ(I_SaveScreenshot((dir.path + "/with.png").c_str()), 0);
    backend->show_note(nullptr);
    auto read = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    EXPECT_EQ(read(dir.path + "/with.png"), read(dir.path + "/without.png"));
    std::vector<std::string> lines = test_pc_trace_since(mark);
    std::vector<std::string> notes;
    for (const std::string &line : lines)
        if (line.find("\"event\":\"note\"") != std::string::npos)
            notes.push_back(line.substr(line.find("\"event\"")));
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "\"event\":\"note\",\"text\":\"waiting for machine 2 (its connection is slow)\"}",
                         "\"event\":\"note\",\"text\":null}"}));
}

} // namespace
