// The online session's messages: what is encoded decodes to the same record,
// and every damaged packet is refused with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_protocol.h"

static NetMessage hello(void)
{
    // Starting from the default record means every field this helper leaves unset must also come
    // back unset, because expect_same compares all of them.
    NetMessage m = NetMessage();
    m.type = NET_HELLO;
    m.version = NET_PROTOCOL_VERSION;
    // The names stay in byte order, since 'S' (0x53) sorts before 'd' (0x64); the damage table
    // shows that an unsorted list is refused. The first digest has eight distinct bytes, so any
    // byte-order slip in encoding changes the decoded value.
    m.files = {{"SOUND.CFG", 0x1122334455667788ULL}, {"data.001", 42}};
    return m;
}

static NetMessage welcome(void)
{
    NetMessage m = NetMessage();
    m.type = NET_WELCOME;
    m.version = NET_PROTOCOL_VERSION;
    // Machine 5 is the highest number accepted: the damage cases refuse 6 as out of range.
    m.machine = 5;
    m.delay = 6;
    m.retrace = 123456;
    // The start settings' set-up text may hold a newline; only a zero byte or too great a length
    // is refused there.
    m.start = {786520, 586, 1024, 1, 0, "worm 1 on 30 31\n"};
    // With 0x89ABCDEF the top bit of the 32-bit value is set, so a signed reading anywhere in the
    // round trip would not give back the same stay.
    m.stay = 0x89ABCDEF;
    m.token = 0x0123456789ABCDEFULL;
    m.players = 3;
    return m;
}

// A machine back after its connection broke, asking for its stay.
static NetMessage resuming_hello(void)
{
    NetMessage m = hello();
    m.resume = 1;
    // 4000000000 is above 2147483647, so it too only survives an unsigned 32-bit field.
    m.stay = 4000000000u;
    m.token = 0xFEDCBA9876543210ULL;
    m.retrace = 99999;
    return m;
}

static NetMessage create(void)
{
    NetMessage m = NetMessage();
    m.type = NET_CREATE;
    // A delay of 70 decodes while 71 is refused as out of range, so this value sits on the upper
    // edge. Likewise 6 players is accepted while 7 is refused.
    m.delay = 70;
    m.delay_fixed = 1;
    m.players = 6;
    // The empty set-up text here is the case that zero-length strings round-trip.
    m.start = {0, 86, 256, 0, 1, ""};
    return m;
}

static NetMessage room(uint8_t type)
{
    NetMessage m = NetMessage();
    m.type = type;
    // A valid code: six characters drawn from capitals and digits without the look-alikes refused
    // in the room-code test.
    m.room = "Z2KX9H";
    return m;
}

static NetMessage input(void)
{
    NetMessage m = NetMessage();
    m.type = NET_INPUT;
    m.machine = 2;
    m.retrace = 1000;
    // The span covers retraces 1000 to 1009. The entries sit at offsets 0 and 9, so the second one
    // is on the last retrace of the span; setting it to 10 is refused.
    m.span = 10;
    // The second entry's three bytes show that an entry holds several bytes, and 0xE0 is among
    // those net_key_byte_valid accepts.
    m.keys = {{1000, {0x1E}}, {1009, {0xE0, 0x4B, 0x9E}}};
    return m;
}

// Three machines' bytes: one with a retrace of bytes, one with none, one
// with two.
static NetMessage bundle(void)
{
    NetMessage m = NetMessage();
    m.type = NET_BUNDLE;
    m.retrace = 2000;
    // Retraces 2000 to 2005 are covered. Machine 5's entry at 2005 is offset 5, the last one
    // allowed, and the damage case moves it to 6.
    m.span = 6;
    // Machines are listed in rising order, which the decoder requires: repeating one or lowering
    // one is refused. Machine 3 with no entries checks that an empty list survives between two
    // full ones.
    m.machines = {{0, {{2000, {0x1E}}}}, {3, {}}, {5, {{2001, {0x9E}}, {2005, {0xE0, 0x48}}}}};
    return m;
}

static NetMessage simple(uint8_t type)
{
    NetMessage m = NetMessage();
    m.type = type;
    m.machine = 3;
    // NET_MAX_RETRACE is the largest retrace that decodes, so these kinds are all tried on the
    // edge of the range.
    m.retrace = NET_MAX_RETRACE;
    m.digest = 0xFEDCBA9876543210ULL;
    m.stay = 77;
    if (type == NET_REFUSE)
        m.reason = "protocol version 2 differs from this machine's 1";
    return m;
}

static std::vector<unsigned char> encode(const NetMessage &m)
{
    std::vector<unsigned char> out;
    net_encode(m, &out);
    return out;
}

// ASSERT on a list size ends only this helper, which keeps the loops below from indexing past the
// shorter list while the test goes on to its next message.
static void expect_same(const NetMessage &a, const NetMessage &b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.version, b.version);
    ASSERT_EQ(a.files.size(), b.files.size());
    for (size_t i = 0; i < a.files.size(); i++) {
        EXPECT_EQ(a.files[i].name, b.files[i].name);
        EXPECT_EQ(a.files[i].digest, b.files[i].digest);
    }
    EXPECT_EQ(a.resume, b.resume);
    EXPECT_EQ(a.reason, b.reason);
    EXPECT_EQ(a.machine, b.machine);
    EXPECT_EQ(a.stay, b.stay);
    EXPECT_EQ(a.token, b.token);
    EXPECT_EQ(a.delay, b.delay);
    EXPECT_EQ(a.players, b.players);
    EXPECT_EQ(a.start.bios_ticks, b.start.bios_ticks);
    EXPECT_EQ(a.start.cpu, b.start.cpu);
    EXPECT_EQ(a.start.video_kb, b.start.video_kb);
    EXPECT_EQ(a.start.no_svga, b.start.no_svga);
    EXPECT_EQ(a.start.no_vga, b.start.no_vga);
    EXPECT_EQ(a.start.setup, b.start.setup);
    EXPECT_EQ(a.retrace, b.retrace);
    EXPECT_EQ(a.span, b.span);
    ASSERT_EQ(a.keys.size(), b.keys.size());
    for (size_t i = 0; i < a.keys.size(); i++) {
        EXPECT_EQ(a.keys[i].retrace, b.keys[i].retrace);
        EXPECT_EQ(a.keys[i].bytes, b.keys[i].bytes);
    }
    ASSERT_EQ(a.machines.size(), b.machines.size());
    for (size_t i = 0; i < a.machines.size(); i++) {
        EXPECT_EQ(a.machines[i].machine, b.machines[i].machine);
        ASSERT_EQ(a.machines[i].keys.size(), b.machines[i].keys.size());
        for (size_t k = 0; k < a.machines[i].keys.size(); k++) {
            EXPECT_EQ(a.machines[i].keys[k].retrace, b.machines[i].keys[k].retrace);
            EXPECT_EQ(a.machines[i].keys[k].bytes, b.machines[i].keys[k].bytes);
        }
    }
    EXPECT_EQ(a.digest, b.digest);
    EXPECT_EQ(a.room, b.room);
    EXPECT_EQ(a.delay_fixed, b.delay_fixed);
    EXPECT_EQ(a.stamp, b.stamp);
    EXPECT_EQ(a.period_us, b.period_us);
}

// The messages that carry the session's pace: a machine's bytes taken, a
// ping and its answer, a new delay.
static NetMessage pace(uint8_t type)
{
    NetMessage m = NetMessage();
    m.type = type;
    // Taken and delay carry a retrace, ping and pong a stamp, pong a period and delay a new delay.
    // Every other field stays at its default so the round trip compares equal.
    if (type == NET_TAKEN || type == NET_DELAY)
        m.retrace = NET_MAX_RETRACE;
    if (type == NET_PING || type == NET_PONG)
        m.stamp = 0xFEDCBA9876543210ULL;
    if (type == NET_PONG)
        m.period_us = 16667;
    if (type == NET_DELAY)
        m.delay = 9;
    return m;
}

static std::vector<NetMessage> every_kind(void)
{
    // An input with no entries at all, spanning the longest span allowed, is the other edge of the
    // input checks.
    NetMessage empty_input = input();
    empty_input.keys.clear();
    empty_input.span = NET_MAX_SPAN;
    NetMessage joined = simple(NET_JOINED), left = simple(NET_LEFT);
    // Each variant below clears the fields its kind does not carry in the packet. The decoded
    // record leaves those fields at their defaults, so any value set here would make expect_same
    // fail.
    joined.digest = left.digest = 0;
    NetMessage digest = simple(NET_DIGEST);
    digest.machine = 0;
    digest.stay = 0;
    NetMessage desync = simple(NET_DESYNC);
    desync.machine = 0;
    desync.digest = 0;
    desync.stay = 0;
    NetMessage refuse = simple(NET_REFUSE);
    refuse.machine = 0;
    refuse.retrace = 0;
    refuse.digest = 0;
    refuse.stay = 0;
    NetMessage resumed = simple(NET_RESUMED);
    resumed.digest = 0;
    NetMessage one_machine = bundle();
    // resize(1) keeps only machine 0. One machine is the fewest a bundle may list, since a count
    // of 0 is refused.
    one_machine.machines.resize(1);
    one_machine.span = NET_MAX_SPAN;
    return {hello(), resuming_hello(), welcome(), input(), empty_input, bundle(), one_machine,
            joined, left, digest, desync, refuse, resumed, create(), room(NET_ENTER),
            room(NET_ROOM), pace(NET_TAKEN), pace(NET_PING), pace(NET_PONG), pace(NET_DELAY)};
}

// Every kind decodes to what was encoded; every shorter prefix of its packet,
// and the packet with a byte more, is refused.
TEST(NetProtocol, EveryKindRoundTripsAndEveryCutIsRefused)
{
    for (const NetMessage &m : every_kind()) {
        SCOPED_TRACE("type " + std::to_string(m.type));
        std::vector<unsigned char> packet = encode(m);
        NetMessage back;
        std::string fault;
        // ASSERT here skips the cut checks for a message that does not decode at all; the fault
        // text is printed to say why.
        ASSERT_EQ(net_decode(packet.data(), packet.size(), &back, &fault), 1) << fault;
        expect_same(m, back);
        // The prefixes run from 0 bytes up to one short of the whole, so even an empty buffer must
        // be refused rather than read.
        for (size_t n = 0; n < packet.size(); n++)
            EXPECT_EQ(net_decode(packet.data(), n, &back, &fault), 0) << "cut at " << n;
        packet.push_back(0);
        // The zero byte added after a valid message is refused on its own, with the specific fault
        // checked next.
        EXPECT_EQ(net_decode(packet.data(), packet.size(), &back, &fault), 0);
        EXPECT_EQ(fault, "message has bytes after its end");
    }
}

// A damaged packet: the message it starts from, the change, the fault named.
TEST(NetProtocol, DamagedMessagesAreRefusedWithTheirFault)
{
    struct Case {
        const char *what;
        NetMessage msg;
        // The lambdas in the table capture nothing, which lets each one convert to this plain
        // function pointer.
        void (*damage)(std::vector<unsigned char> *packet);
        const char *fault;
    } cases[] = {
        {"unknown type", input(), [](std::vector<unsigned char> *p) { (*p)[0] = 99; },
         "unknown message type 99"},
        {"seventh machine", input(), [](std::vector<unsigned char> *p) { (*p)[1] = 6; },
         "machine number out of range"},
        {"retrace beyond range", input(), [](std::vector<unsigned char> *p) { (*p)[9] = 1; },
         "retrace number out of range"},
        {"span of none", input(), [](std::vector<unsigned char> *p) { (*p)[10] = (*p)[11] = 0; },
         "input spans a bad number of retraces"},
        {"span too long", input(), [](std::vector<unsigned char> *p) { (*p)[11] = 0x20; },
         "input spans a bad number of retraces"},
        {"entries beyond the span", input(), [](std::vector<unsigned char> *p) { (*p)[12] = 11; },
         "input has more entries than retraces"},
        // The second entry's offset (9) made 0: before the first.
        {"entries out of order", input(), [](std::vector<unsigned char> *p) { (*p)[18] = 0; },
         "input retraces out of order or outside the span"},
        {"entry outside the span", input(), [](std::vector<unsigned char> *p) { (*p)[18] = 10; },
         "input retraces out of order or outside the span"},
        {"entry of no bytes", input(), [](std::vector<unsigned char> *p) { (*p)[16] = 0; },
         "input entry has a bad number of key bytes"},
        {"entry of too many bytes", input(), [](std::vector<unsigned char> *p) { (*p)[16] = 33; },
         "input entry has a bad number of key bytes"},
        {"key byte 0", input(), [](std::vector<unsigned char> *p) { (*p)[17] = 0x00; },
         "input holds a byte no key sends"},
        {"key byte 0xFF", input(), [](std::vector<unsigned char> *p) { (*p)[17] = 0xFF; },
         "input holds a byte no key sends"},
        {"bundle retrace beyond range", bundle(),
         [](std::vector<unsigned char> *p) { (*p)[8] = 1; }, "retrace number out of range"},
        {"bundle span of none", bundle(),
         [](std::vector<unsigned char> *p) { (*p)[9] = (*p)[10] = 0; },
         "input spans a bad number of retraces"},
        {"bundle of no machines", bundle(), [](std::vector<unsigned char> *p) { (*p)[11] = 0; },
         "a bundle lists a bad number of machines"},
        {"bundle of seven machines", bundle(), [](std::vector<unsigned char> *p) { (*p)[11] = 7; },
         "a bundle lists a bad number of machines"},
        {"bundle with a seventh machine", bundle(),
         [](std::vector<unsigned char> *p) { (*p)[22] = 6; }, "machine number out of range"},
        // The second machine (3) made 0: the first one again.
        {"bundle with a machine twice", bundle(),
         [](std::vector<unsigned char> *p) { (*p)[19] = 0; },
         "a bundle lists machines repeated or out of order"},
        {"bundle with machines out of order", bundle(),
         [](std::vector<unsigned char> *p) { (*p)[22] = 2; },
         "a bundle lists machines repeated or out of order"},
        {"bundle entries beyond the span", bundle(),
         [](std::vector<unsigned char> *p) { (*p)[23] = 7; },
         "input has more entries than retraces"},
        {"bundle entry outside the span", bundle(),
         [](std::vector<unsigned char> *p) { (*p)[29] = 6; },
         "input retraces out of order or outside the span"},
        {"bundle entry of too many bytes", bundle(),
         [](std::vector<unsigned char> *p) { (*p)[31] = 33; },
         "input entry has a bad number of key bytes"},
        {"bundle key byte 0x80", bundle(), [](std::vector<unsigned char> *p) { (*p)[28] = 0x80; },
         "input holds a byte no key sends"},
        {"file name with a path", hello(),
         [](std::vector<unsigned char> *p) { (*p)[5] = '/'; }, "file name holds a '/'"},
        {"file name with a control", hello(),
         [](std::vector<unsigned char> *p) { (*p)[5] = '\n'; },
         "file name holds a character not allowed"},
        {"file name empty", hello(), [](std::vector<unsigned char> *p) { (*p)[4] = 0; },
         "file name has a bad length"},
        {"files unsorted", hello(), [](std::vector<unsigned char> *p) { (*p)[23] = 'A'; },
         "file names not sorted or repeated"},
        {"too many files", hello(), [](std::vector<unsigned char> *p) { (*p)[3] = 65; },
         "too many data files"},
        {"resume flag not 0 or 1", hello(), [](std::vector<unsigned char> *p) { p->back() = 2; },
         "resume flag other than 0 or 1"},
        {"resumed beyond the retraces", resuming_hello(),
         [](std::vector<unsigned char> *p) { (*p)[p->size() - 3] = 1; },
         "retrace number out of range"},
        {"resumed as a seventh machine", simple(NET_RESUMED),
         [](std::vector<unsigned char> *p) { (*p)[1] = 6; }, "machine number out of range"},
        {"delay of none", welcome(), [](std::vector<unsigned char> *p) { (*p)[4] = 0; },
         "input delay out of range"},
        {"delay over a second", welcome(), [](std::vector<unsigned char> *p) { (*p)[4] = 71; },
         "input delay out of range"},
        {"flag not 0 or 1", welcome(), [](std::vector<unsigned char> *p) { (*p)[25] = 2; },
         "start settings hold a flag other than 0 or 1"},
        {"set-up with a zero byte", welcome(), [](std::vector<unsigned char> *p) { (*p)[29] = 0; },
         "set-up holds a zero byte"},
        {"set-up too long", welcome(), [](std::vector<unsigned char> *p) { (*p)[28] = 0x10; },
         "set-up too long"},
        {"seven players", welcome(), [](std::vector<unsigned char> *p) { p->back() = 7; },
         "number of players out of range"},
        {"reason with a control", simple(NET_REFUSE),
         [](std::vector<unsigned char> *p) { (*p)[2] = 27; },
         "reason holds a character not allowed"},
        {"create with no delay", create(), [](std::vector<unsigned char> *p) { (*p)[1] = 0; },
         "input delay out of range"},
        {"create with a fixed delay flag not 0 or 1", create(),
         [](std::vector<unsigned char> *p) { (*p)[2] = 2; }, "fixed delay flag other than 0 or 1"},
        {"create for no players", create(), [](std::vector<unsigned char> *p) { (*p)[3] = 0; },
         "number of players out of range"},
        {"create with a flag not 0 or 1", create(),
         [](std::vector<unsigned char> *p) { (*p)[17] = 7; },
         "start settings hold a flag other than 0 or 1"},
        {"new delay of none", pace(NET_DELAY), [](std::vector<unsigned char> *p) { (*p)[1] = 0; },
         "input delay out of range"},
        {"taken beyond the retraces", pace(NET_TAKEN),
         [](std::vector<unsigned char> *p) { (*p)[7] = 1; }, "retrace number out of range"},
        {"retrace period under a millisecond", pace(NET_PONG),
         [](std::vector<unsigned char> *p) { (*p)[9] = (*p)[10] = (*p)[11] = (*p)[12] = 0; },
         "retrace period out of range"},
        {"retrace period over a second", pace(NET_PONG),
         [](std::vector<unsigned char> *p) { (*p)[12] = 1; }, "retrace period out of range"},
        {"room code with a look-alike", room(NET_ENTER),
         [](std::vector<unsigned char> *p) { (*p)[3] = 'O'; },
         "room code holds a character not allowed"},
        {"room code in small letters", room(NET_ROOM),
         [](std::vector<unsigned char> *p) { (*p)[1] = 'z'; },
         "room code holds a character not allowed"},
        {"room code with a zero byte", room(NET_ENTER),
         [](std::vector<unsigned char> *p) { (*p)[6] = 0; },
         "room code holds a character not allowed"},
        {"oversized", input(),
         [](std::vector<unsigned char> *p) { p->resize(NET_MAX_MESSAGE + 1); },
         "message too long"},
    };
    // Each case encodes its message afresh, so one case's damage never carries into the next. It
    // expects the exact fault string, so rewording a fault in the decoder means changing this
    // table too.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> packet = encode(c.msg);
        c.damage(&packet);
        NetMessage back;
        std::string fault;
        EXPECT_EQ(net_decode(packet.data(), packet.size(), &back, &fault), 0);
        EXPECT_EQ(fault, c.fault);
    }
}

TEST(NetProtocol, KeyBytesAndDigest)
{
    // 0x01, 0x81, 0xE0 and 0xE1 are accepted, while 0x00, 0x80 and 0xFF are refused; 0x80 also
    // fails inside a bundle.
    EXPECT_TRUE(net_key_byte_valid(0x01));
    EXPECT_TRUE(net_key_byte_valid(0x81));
    EXPECT_TRUE(net_key_byte_valid(0xE0));
    EXPECT_TRUE(net_key_byte_valid(0xE1));
    EXPECT_FALSE(net_key_byte_valid(0x00));
    EXPECT_FALSE(net_key_byte_valid(0x80));
    EXPECT_FALSE(net_key_byte_valid(0xFF));
    // FNV-1a's published value for "a", and a digest continued piece by
    // piece equals the digest of the whole.
    EXPECT_EQ(net_digest("a", 1, NET_DIGEST_SEED), 0xAF63DC4C8601EC8CULL);
    // The digest of "a" fed in as the seed for "bc" equals the digest of "abc", so a long input
    // can be hashed in pieces.
    EXPECT_EQ(net_digest("bc", 2, net_digest("a", 1, NET_DIGEST_SEED)),
              net_digest("abc", 3, NET_DIGEST_SEED));
}

TEST(NetProtocol, RoomCodesAreSixLettersWithoutLookAlikes)
{
    // These codes show that a digit may start or end a code and that capitals alone are enough.
    for (const char *good : {"23456Z", "ABCDEF", "Z2KX9H"})
        EXPECT_TRUE(net_room_code_valid(good)) << good;
    // The refusals cover each wrong length (0, 5 and 7), each look-alike (0, 1, I, L, O and U),
    // lower case, a dash and a space.
    for (const char *bad : {"", "ABCDE", "ABCDEFG", "ABCDE0", "ABCDE1", "ABCDEI", "ABCDEL",
                            "ABCDEO", "ABCDEU", "abcdef", "ABC-EF", "ABC EF"})
        EXPECT_FALSE(net_room_code_valid(bad)) << bad;
    // Built from a pointer alone, "ABC\0EF" would stop at the zero and become "ABC". The length
    // form keeps all six bytes, so the zero itself is what gets refused.
    EXPECT_FALSE(net_room_code_valid(std::string("ABC\0EF", 6)));
}

TEST(NetProtocol, AnotherProtocolVersionIsNamedWithTheHubs)
{
    // Equal versions give an empty string, and any difference gives a sentence naming both
    // versions and the other side.
    EXPECT_EQ(net_version_difference(NET_PROTOCOL_VERSION, "the server"), "");
    EXPECT_EQ(net_version_difference(NET_PROTOCOL_VERSION + 1, "the hosting machine"),
              "protocol version " + std::to_string(NET_PROTOCOL_VERSION + 1) +
                  " differs from the hosting machine's " + std::to_string(NET_PROTOCOL_VERSION));
    // Version 0 is checked too, so no version number is taken to mean "absent".
    EXPECT_EQ(net_version_difference(0, "the server"),
              "protocol version 0 differs from the server's " +
                  std::to_string(NET_PROTOCOL_VERSION));
}

// A close frame's reason comes from the other side: it is shown in
// printable characters only, whatever bytes it holds.
TEST(NetProtocol, ACloseReasonIsShownInPrintableCharacters)
{
    const struct {
        std::string text, shown;
    } cases[] = {
        {"", ""},
        {"the room is full", "the room is full"},
        {" ~", " ~"},
        {"line\nbreak\ttab\r", "line?break?tab?"},
        {std::string("nul\0byte", 8), "nul?byte"},
        {"\x1b[2Jcleared", "?[2Jcleared"},
        {"delete\x7f", "delete?"},
        {"caf\xc3\xa9", "caf??"},
        {"\xff\x80", "??"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(net_ws_close_reason(c.text.data(), c.text.size()), c.shown) << c.text;
}
