// The keyboard scanner: byte decoding through the keyboard interrupt,
// installation on vector 9, ReturnKey and the key names.
#include <vector>

#include "kscan.h"
#include "test_pc.h"

struct KScan : ::testing::Test {
    void SetUp() override
    {
        test_pc_reset();
        InitKScanner();
        // A 0xE0 left pending by an earlier test is cleared by any byte.
        keyboard_raise_interrupt(0xFF);
        memset((void *)keys, 0, sizeof keys);
    }
    void TearDown() override { CloseKScanner(); }

    // Raises each byte as a keyboard interrupt in order; a byte that is not acknowledged fails the
    // test but the remaining bytes are still sent.
    static void send(const std::vector<unsigned char> &bytes)
    {
        for (unsigned char b : bytes)
            EXPECT_TRUE(keyboard_raise_interrupt(b)) << "byte not acknowledged";
    }
    // Scans all 256 entries from 0 upward, so the result is in ascending code order, which is why
    // every expected list in the tests is written sorted.
    static std::vector<int> down_keys(void)
    {
        std::vector<int> down;
        for (int i = 0; i < 256; i++)
            if (keys[i])
                down.push_back(i);
        return down;
    }
};

// From the cases: a byte with bit 7 clear sets keys[byte], one with bit 7 set clears keys[byte &
// 0x7F], and a 0xE0 adds 128 to the next byte only. For example, 0xE0 0x4B sets 75 + 128 = 203,
// and 0xE0 0x2A sets 42 + 128 = 170.
TEST_F(KScan, DecodesSet1BytesIntoTheKeyTable)
{
    // A byte sequence to send and the key codes that must be down afterwards.
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        std::vector<int> down;
    } cases[] = {
        {"plain make code", {0x4B}, {75}},
        {"make then break", {0x4B, 0xCB}, {}},
        {"prefixed make code", {0xE0, 0x4B}, {203}},
        {"prefixed make then break", {0xE0, 0x4B, 0xE0, 0xCB}, {}},
        {"prefix applies to one byte only", {0xE0, 0x4B, 0x4B}, {75, 203}},
        {"break without make", {0x9E}, {}},
        {"auto-repeat", {0x1E, 0x1E, 0x1E}, {30}},
        {"two prefixes in a row", {0xE0, 0xE0, 0x1D}, {157}},
        {"unprefixed break leaves prefixed key", {0xE0, 0x1D, 0x9D}, {157}},
        {"Pause sequence sets and clears 29 and 69", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        {"Print Screen with its fake shift", {0xE0, 0x2A, 0xE0, 0x37}, {170, 183}},
        {"keys without names are tracked", {0x55, 0x56, 0xE0, 0x51}, {85, 86, 209}},
        {"code 0", {0x00}, {0}},
        {"code 255", {0xE0, 0x7F}, {255}},
    };
    for (const Case &c : cases) {
        // Each case starts from an empty table, so keys set by the previous case cannot appear in
        // this one.
        memset((void *)keys, 0, sizeof keys);
        send(c.bytes);
        EXPECT_EQ(down_keys(), c.down) << c.what;
        send({0xFF}); // clears a pending prefix, sets nothing (255 & 0x7F break)
    }
}

// 0xE1 has bit 7 set, so it is not treated as a prefix but as the break code for 0xE1 & 0x7F = 97,
// which clears that entry and nothing else.
TEST_F(KScan, Pause0xE1IsAnOrdinaryBreakCode)
{
    send({0xE1});
    EXPECT_EQ(down_keys(), std::vector<int>{});
    // Key 97 is set by hand because no make code is sent for it here.
    keys[97] = 1;
    send({0xE1});
    EXPECT_EQ(keys[97], 0);
    // Halfway through the Pause sequence Left Ctrl and Num Lock are down.
    send({0xE1, 0x1D, 0x45});
    EXPECT_EQ(down_keys(), (std::vector<int>{29, 69}));
}

// IsKeyDown reflects the table as the interrupt updates it. Here 0x39 sets key 57 and 0xB9 (0x39 |
// 0x80) clears it, while key 58 stays untouched.
TEST_F(KScan, IsKeyDownReadsTheTable)
{
    send({0x39});
    EXPECT_EQ(IsKeyDown(57), 1);
    EXPECT_EQ(IsKeyDown(58), 0);
    send({0xB9});
    EXPECT_EQ(IsKeyDown(57), 0);
}

// Bytes scheduled for the current retrace count are not delivered at once; they arrive only when
// I_WaitRetrace moves to the next retrace.
TEST_F(KScan, BytesDueAtARetracePastArriveAtTheNextOne)
{
    unsigned char bytes[] = {0xE0, 0x48};
    keyboard_schedule_bytes(I_RetraceCount(), bytes, 2);
    EXPECT_EQ(IsKeyDown(200), 0);
    I_WaitRetrace();
    EXPECT_EQ(IsKeyDown(200), 1);
}

// This test has no fixture, so it resets the machine itself and the key table is not cleared by
// SetUp.
TEST(KScanInstall, CloseGivesVector9BackAndStopsTracking)
{
    test_pc_reset();
    I_InterruptHandler before = I_GetVector(9);
    InitKScanner();
    EXPECT_NE(I_GetVector(9), before);
    CloseKScanner();
    EXPECT_EQ(I_GetVector(9), before);
    // Once the previous vector is restored, the make code for key 30 must no longer reach the
    // scanner.
    keyboard_raise_interrupt(0x1E);
    EXPECT_EQ(keys[30], 0);
}

// ReturnKey with keys pressed and released at given retraces.
struct ReturnKeyCase {
    const char *what;
    // Each event is queued on the simulated keyboard by test_pc_key as code, press or release, and
    // delay.
    std::vector<std::vector<int>> events; // {code, down, retraces from now}
    int expected;
};

// From the cases: ReturnKey waits for a press, takes the highest code among those down when it
// first sees any, never takes 170, and returns only when that key is released. For example, 29
// pressed at retrace 1 and 157 at retrace 2 gives 29.
TEST_F(KScan, ReturnKeyWaitsForAStrokeAndPicksTheHighestCode)
{
    ReturnKeyCase cases[] = {
        {"one stroke", {{30, 1, 3}, {30, 0, 9}}, 30},
        {"extended key", {{200, 1, 2}, {200, 0, 4}}, 200},
        {"highest held code wins", {{29, 1, 2}, {157, 1, 2}, {157, 0, 5}, {29, 0, 6}}, 157},
        {"first key seen is waited for", {{29, 1, 1}, {157, 1, 2}, {157, 0, 5}, {29, 0, 6}}, 29},
        {"fake shift is never returned", {{170, 1, 1}, {42, 1, 3}, {42, 0, 5}, {170, 0, 7}}, 42},
        {"fake shift held alone is waited out",
         {{170, 1, 1}, {170, 0, 200}, {57, 1, 300}, {57, 0, 301}},
         57},
    };
    for (const ReturnKeyCase &c : cases) {
        memset((void *)keys, 0, sizeof keys);
        // Drops bytes still queued from the previous case, so they cannot arrive during this one.
        keyboard_flush_bytes();
        for (const auto &e : c.events)
            test_pc_key(e[0], e[1], e[2]);
        // The expected retrace count is the delay of the expected key's release. In "first key
        // seen is waited for" that is 6, even though 157 is released at 5.
        uint64_t start = I_RetraceCount();
        int last_event = 0;
        for (const auto &e : c.events)
            if (e[0] == c.expected && !e[1])
                last_event = e[2];
        EXPECT_EQ(ReturnKey(), c.expected) << c.what;
        // It returns at the release, not before.
        EXPECT_EQ(I_RetraceCount() - start, (uint64_t)last_event) << c.what;
        // The release has already been processed, so the returned key is up.
        EXPECT_EQ(IsKeyDown(c.expected), 0) << c.what;
    }
}

// 100 key names plus 6 buttons on each of 4 pads gives 124 codes with a non-null name.
TEST(KScanNames, HundredNamedKeysAndSixButtonsOfFourPads)
{
    int named = 0;
    for (int code = 0; code < 256; code++)
        named += GetAscii(code) != nullptr;
    EXPECT_EQ(named, 100 + 4 * 6);
}

// Null codes include 85, 86 and 209, which the decoder tracks but which have no name, and 170.
TEST(KScanNames, NamesByCode)
{
    struct Case {
        int code;
        const char *name;
    } cases[] = {
        {1, "Esc"},           {2, "1"},           {11, "0"},           {12, "+"},
        {13, "Apostrophe"},   {16, "Q"},          {26, "\x8F"},        {27, "?"},
        {29, "Left Ctrl"},    {38, "L"},          {39, "\x99"},        {40, "\x8E"},
        {41, ""},             {43, "<"},          {50, "M"},           {53, "-"},
        {55, "* (pad)"},      {57, "Space"},      {68, "F10"},         {69, "Num Lock"},
        {70, "Scroll Lock"},  {74, "- (pad)"},    {83, ", (pad)"},     {84, "SysRq"},
        {87, "F11"},          {88, "F12"},        {156, "Enter (pad)"}, {157, "Right Ctrl"},
        {181, "/ (pad)"},     {183, "PrtScr"},    {184, "Alt Gr"},     {199, "Home"},
        {200, "Up arrow"},    {201, "Page Up"},   {203, "Left arrow"}, {205, "Right arrow"},
        {207, "End"},         {208, "Down arrow"}, {210, "Insert"},    {211, "Delete"},
        {240, "1 L<"},        {245, "1 B"},       {247, "2 R>"},       {129, "3 L<"},
        {134, "3 B"},         {137, "4 LB"},      {140, "4 B"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(GetAscii(c.code), nullptr) << c.code;
        EXPECT_STREQ(GetAscii(c.code), c.name) << c.code;
    }
    // The name for code 26 is exactly one byte.
    EXPECT_EQ(strlen(GetAscii(26)), 1u);
    for (int code : {0, 85, 86, 89, 120, 128, 141, 155, 170, 209, 252, 255})
        EXPECT_EQ(GetAscii(code), nullptr) << code;
}

// A short form is null exactly when the name is null, at most SHORT_NAME_LENGTH long, empty
// exactly when the name is empty (code 41), and equal to the name when the name already fits.
TEST(KScanNames, ShortFormsForTheNamesLongerThanFiveCharacters)
{
    for (int code = 0; code < 256; code++) {
        const char *name = GetAscii(code);
        const char *short_form = GetShortAscii(code);
        if (!name) {
            EXPECT_EQ(short_form, nullptr) << code;
            continue;
        }
        ASSERT_NE(short_form, nullptr) << code;
        EXPECT_LE(strlen(short_form), (size_t)SHORT_NAME_LENGTH) << code;
        EXPECT_EQ(strlen(short_form) == 0, strlen(name) == 0) << code;
        if (strlen(name) <= (size_t)SHORT_NAME_LENGTH) {
            EXPECT_STREQ(short_form, name) << code;
        }
    }
    struct Case {
        int code;
        const char *short_form;
    } cases[] = {{203, "Left"}, {205, "Right"}, {42, "LShft"}, {58, "Caps"}, {156, "PdEnt"}, {71, "Pad7"}};
    for (const Case &c : cases)
        EXPECT_STREQ(GetShortAscii(c.code), c.short_form) << c.code;
}
