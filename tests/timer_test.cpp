// The PC's clock: retrace rates per video mode, millisecond and second
// waits, BIOS ticks, all in virtual time.
#include "test_pc.h"

TEST(Timer, RetraceRateFollowsTheVideoMode)
{
    struct Case {
        int mode;
        int hz;
    } cases[] = {{I_MODE_SVGA640, 60}, {I_MODE_MCGA, 70}, {I_MODE_TEXT, 70}};
    for (const Case &c : cases) {
        // Setting the mode through the reset chooses the retrace rate this case measures.
        test_pc_reset(c.mode);
        // Starting on a retrace boundary makes hz retraces exactly one second: 60 at 60 Hz take
        // 1,000,000 microseconds.
        I_WaitRetrace();
        uint64_t start = I_MicrosNow();
        uint64_t count = I_RetraceCount();
        test_pc_retraces(c.hz);
        EXPECT_EQ(I_RetraceCount() - count, (uint64_t)c.hz);
        EXPECT_NEAR((double)(I_MicrosNow() - start), 1e6, 1.0) << "mode " << c.mode;
    }
}

TEST(Timer, DelaysAdvanceVirtualTimeAndPassRetraces)
{
    test_pc_reset(I_MODE_SVGA640);
    I_WaitRetrace();
    uint64_t start = I_MicrosNow();
    uint64_t count = I_RetraceCount();
    // At 60 Hz, 500 ms from a boundary passes 30 retraces; two more seconds add 120, making 150.
    I_DelayMs(500);
    EXPECT_EQ(I_MicrosNow() - start, 500000u);
    EXPECT_EQ(I_RetraceCount() - count, 30u);
    I_SleepSeconds(2);
    EXPECT_EQ(I_MicrosNow() - start, 2500000u);
    EXPECT_EQ(I_RetraceCount() - count, 150u);
}

TEST(Timer, WaitRetraceWaitsForTheNextOneOnly)
{
    test_pc_reset(I_MODE_SVGA640);
    I_WaitRetrace();
    // After 5 ms, about 11.7 ms of the 16,667-microsecond frame remain, so the wait ends at the
    // next boundary.
    I_DelayMs(5); // part of the way to the next retrace
    uint64_t count = I_RetraceCount();
    uint64_t before = I_MicrosNow();
    I_WaitRetrace();
    EXPECT_EQ(I_RetraceCount(), count + 1);
    EXPECT_LT(I_MicrosNow() - before, 16667u);
}

TEST(Timer, BiosTicksRunAtAbout18Point2PerSecond)
{
    test_pc_reset();
    uint32_t start = I_BiosTicks();
    I_SleepSeconds(10);
    // About 18.2 ticks a second over ten seconds gives 182, allowed one either way.
    EXPECT_NEAR((double)(I_BiosTicks() - start), 182.0, 1.0);
}
