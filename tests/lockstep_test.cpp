// The shared keyboard of an online session: who is waited for, the order
// bytes reach the game in, joins and leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lockstep.h"

typedef std::vector<unsigned char> Bytes;

// The session under test; each test starts it afresh.
static Lockstep ls;
// The stay number the next join takes.
static uint32_t next_stay;

static void reset(void)
{
    lockstep_reset(&ls);
    next_stay = 0;
}

static LockstepResult add(int machine, uint64_t first, uint32_t span,
                          const std::vector<NetRetraceKeys> &keys = {})
{
    std::string fault;
    return lockstep_add(&ls, machine, first, span, keys, &fault);
}

static Bytes deliver(uint64_t retrace)
{
    Bytes out;
    EXPECT_TRUE(lockstep_ready(&ls, retrace)) << "retrace " << retrace;
    lockstep_deliver(&ls, retrace, &out);
    return out;
}

static void join(int machine, uint64_t retrace)
{
    std::string fault;
    ASSERT_EQ(lockstep_join(&ls, machine, retrace, next_stay++, &fault), 1) << fault;
}

// A retrace waits for every present machine; the bytes then come in the
// order of the machine numbers, whatever order they arrived in.
TEST(Lockstep, WaitsForEveryMachineAndOrdersByMachineNumber)
{
    reset();
    join(0, 1);
    join(2, 1);
    EXPECT_EQ(lockstep_missing(&ls, 1), (std::vector<int>{0, 2}));
    EXPECT_EQ(add(2, 1, 2, {{1, {0x1E}}, {2, {0x9E}}}), LOCKSTEP_TAKEN);
    EXPECT_EQ(lockstep_missing(&ls, 1), (std::vector<int>{0}));
    EXPECT_EQ(add(0, 1, 1, {{1, {0xE0, 0x4B}}}), LOCKSTEP_TAKEN);
    EXPECT_EQ(deliver(1), (Bytes{0xE0, 0x4B, 0x1E}));
    EXPECT_FALSE(lockstep_ready(&ls, 2));
    EXPECT_EQ(lockstep_missing(&ls, 2), (std::vector<int>{0}));
    EXPECT_EQ(add(0, 2, 1), LOCKSTEP_TAKEN);
    EXPECT_EQ(deliver(2), (Bytes{0x9E}));
    EXPECT_EQ(ls.delivered, 2u);
}

// A leaving machine's held keys (extended ones behind 0xE0) are released at
// the retrace it leaves, the keys it let go of are not; from then on nobody
// waits for it, and its number can be taken again.
TEST(Lockstep, LeavingReleasesHeldKeysOnceAndFreesTheNumber)
{
    reset();
    join(0, 1);
    join(1, 1);
    // Machine 1 presses A, Left arrow and S, lets go of S.
    ASSERT_EQ(add(1, 1, 3, {{1, {0x1E, 0xE0, 0x4B}}, {3, {0x1F, 0x9F}}}), LOCKSTEP_TAKEN);
    ASSERT_EQ(add(0, 1, 5), LOCKSTEP_TAKEN);
    for (uint64_t r = 1; r <= 3; r++)
        deliver(r);
    std::string fault;
    EXPECT_EQ(lockstep_leave(&ls, 1, 5, &fault), 0) << "its bytes are known only up to 4";
    ASSERT_EQ(lockstep_leave(&ls, 1, 4, &fault), 1) << fault;
    EXPECT_EQ(deliver(4), (Bytes{0x9E, 0xE0, 0xCB}));
    EXPECT_EQ(deliver(5), Bytes{});
    EXPECT_EQ(add(1, 4, 1), LOCKSTEP_REFUSED);
    join(1, 7);
    EXPECT_EQ(lockstep_missing(&ls, 7), (std::vector<int>{0, 1}));
    EXPECT_EQ(ls.stays.size(), 3u);
}

// Joins and leaves that do not fit the session are refused with a reason.
TEST(Lockstep, JoinsAndLeavesThatDoNotFitAreRefused)
{
    reset();
    join(0, 1);
    ASSERT_EQ(add(0, 1, 3), LOCKSTEP_TAKEN);
    deliver(1);
    deliver(2);
    std::string fault;
    EXPECT_EQ(lockstep_join(&ls, 1, 2, next_stay, &fault), 0);
    EXPECT_EQ(fault, "machine 2 joins at retrace 2, already past");
    EXPECT_EQ(lockstep_join(&ls, 0, 9, next_stay, &fault), 0);
    EXPECT_EQ(fault, "machine 1 is present already");
    EXPECT_EQ(lockstep_join(&ls, 6, 9, next_stay, &fault), 0);
    EXPECT_EQ(fault, "machine number out of range");
    EXPECT_EQ(lockstep_leave(&ls, 3, 3, &fault), 0);
    EXPECT_EQ(fault, "machine 4 is not present");
    EXPECT_EQ(lockstep_leave(&ls, 0, 2, &fault), 0);
    EXPECT_EQ(fault, "machine 1 cannot leave at retrace 2");
    // A machine that joins later is not waited for before its retrace.
    join(1, 10);
    EXPECT_EQ(lockstep_missing(&ls, 3), std::vector<int>{});
    EXPECT_EQ(lockstep_missing(&ls, 10), (std::vector<int>{0, 1}));
}

// Bytes must follow what is known of a machine: a span known already is a
// harmless repeat, a gap or a half-known span is the sender's fault.
TEST(Lockstep, SpansOutOfTurnAreRefusedOrDropped)
{
    struct Case {
        const char *what;
        int machine;
        uint64_t first;
        uint32_t span;
        LockstepResult result;
        const char *fault;
    } cases[] = {
        {"repeat", 0, 1, 4, LOCKSTEP_REPLAYED, "machine 1 sent retraces 1 on again"},
        {"half repeat", 0, 3, 4, LOCKSTEP_REFUSED, "machine 1 sent retraces 3 on again"},
        {"gap", 0, 6, 1, LOCKSTEP_REFUSED, "machine 1 skipped retraces 5 to 5"},
        {"absent machine", 4, 1, 1, LOCKSTEP_REFUSED, "machine 5 is not present"},
        {"next span", 0, 5, 2, LOCKSTEP_TAKEN, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        join(0, 1);
        ASSERT_EQ(add(0, 1, 4, {{2, {0x1E}}}), LOCKSTEP_TAKEN);
        std::string fault;
        EXPECT_EQ(lockstep_add(&ls, c.machine, c.first, c.span, {{c.first, {0x30}}}, &fault),
                  c.result);
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(lockstep_latest_stay(&ls, 0)->known_to, c.result == LOCKSTEP_TAKEN ? 7u : 5u);
        EXPECT_EQ(lockstep_latest_stay(&ls, 0)->keys.at(2), Bytes{0x1E}) << "known bytes kept";
    }
}
