// The machine's key changes on their way to the keyboard routine: each
// reaches it at a retrace boundary, a key's changes spaced so that a quick
// tap is seen.
#include <SDL_scancode.h>

#include <utility>
#include <vector>

#include "machine_keys.h"
#include "test_pc.h"

// Each byte the routine took, with the retrace it arrived at.
static std::vector<std::pair<uint64_t, unsigned char>> arrived;

static void recording_routine(void)
{
    arrived.push_back({I_RetraceCount(), I_InByte(0x60)});
    I_OutByte(0x20, 0x20);
}

struct MachineKeys : ::testing::Test {
    uint64_t start;
    void SetUp() override
    {
        test_pc_reset();
        machine_keys_release();
        test_pc_retraces(10); // past every earlier key's spacing
        I_SetVector(9, recording_routine);
        arrived.clear();
        start = I_RetraceCount();
    }
    void TearDown() override { I_SetVector(9, test_pc_bios_keyboard); }
    std::vector<std::pair<uint64_t, unsigned char>> at(
        std::vector<std::pair<uint64_t, unsigned char>> offsets)
    {
        for (auto &o : offsets)
            o.first += start;
        return offsets;
    }
};

TEST_F(MachineKeys, AKeysChangesArriveThreeRetracesApart)
{
    // A tap and a second press within one retrace, and another key between.
    machine_key_change(SDL_SCANCODE_A, 1);
    machine_key_change(SDL_SCANCODE_A, 0);
    machine_key_change(SDL_SCANCODE_LEFT, 1);
    machine_key_change(SDL_SCANCODE_A, 1);
    test_pc_retraces(10);
    EXPECT_EQ(arrived, at({{1, 0x1E}, {1, 0xE0}, {1, 0x4B}, {4, 0x9E}, {7, 0x1E}}));
}

TEST_F(MachineKeys, OnlyKeysTheGameSawGoingDownAreReleased)
{
    machine_key_change(SDL_SCANCODE_SPACE, 0); // went down before the focus came
    machine_key_change(SDL_SCANCODE_F13, 1);   // no such key on a PC keyboard
    machine_key_change(SDL_SCANCODE_F13, 0);
    test_pc_retraces(5);
    EXPECT_TRUE(arrived.empty());
}

TEST_F(MachineKeys, LosingTheFocusLetsGoOfEveryHeldKey)
{
    machine_key_change(SDL_SCANCODE_Z, 1);
    machine_key_change(SDL_SCANCODE_RCTRL, 1);
    test_pc_retraces(5);
    arrived.clear();
    machine_keys_release();
    machine_key_change(SDL_SCANCODE_Z, 0); // its release after the focus came back
    test_pc_retraces(5);
    EXPECT_EQ(arrived, at({{6, 0xAC}, {6, 0xE0}, {6, 0x9D}}));
}
