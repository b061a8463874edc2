// LOAD: the card set-up file, the WAVE head checks in their order of
// precedence, and who owns a sample's memory on every card kind.
#include <gtest/gtest.h>
#include <string.h>

#include "load.h"
#include "named_pipe.h"
#include "soundkit.h"
#include "sound_files.h"
#include "test_pc.h"

namespace {

struct LoadTest : testing::Test {
    ScratchDir dir;


    // The card has only CardID set and every other field is zero. An ASSERT failure here returns
    // from this helper only, so the calling test keeps running.
    void start_player(uint8_t card_id)
    {
        DSMCard card = {};
        card.CardID = card_id;
        ASSERT_EQ(DSMInit(&card), 0);
    }
    // Runs even when the test never started the player, and also after tests that already called
    // DSMDone themselves.
    void TearDown() override { DSMDone(); }
};

// card_bytes(5) gives CardID 5, Flags 0, I/O address 0x220, IRQ 7, DRQ 1 and a mix rate of 44100
// in its eight bytes.
TEST_F(LoadTest, SetupReadsTheFirstEightBytesLittleEndian)
{
    std::vector<uint8_t> bytes = card_bytes(5);
    bytes.push_back(0xEE);  // longer than the record: the rest is ignored
    write_file("SOUND.CFG", bytes);
    DSMCard card = {};
    ASSERT_EQ(DSMLoadSetup(&card), 0);
    EXPECT_EQ(card.CardID, 5);
    EXPECT_EQ(card.Flags, 0);
    EXPECT_EQ(card.IOAddr, 0x220);
    EXPECT_EQ(card.IRQNum, 7);
    EXPECT_EQ(card.DRQNum, 1);
    EXPECT_EQ(card.MixRate, 44100);
}

// A missing file, and files of 0, 1 or 7 bytes (all under the eight-byte record), each return 1
// without writing to the card, so CardID stays 42.
TEST_F(LoadTest, SetupFailsOnAMissingOrShortFileAndLeavesTheCard)
{
    DSMCard card = {};
    card.CardID = 42;
    EXPECT_EQ(DSMLoadSetup(&card), 1);
    for (size_t size : {0, 1, 7}) {
        std::vector<uint8_t> bytes = card_bytes(1);
        bytes.resize(size);
        write_file("SOUND.CFG", bytes);
        EXPECT_EQ(DSMLoadSetup(&card), 1) << size << " bytes";
        EXPECT_EQ(card.CardID, 42);
    }
}

// 99 is an arbitrary marker for checking that success does not write DSMStatus. The record takes
// its length from the data size and MidCRate from the play rate, with volume 64, no loop and empty
// names.
TEST_F(LoadTest, AValidSampleFillsTheRecord)
{
    start_player(0);
    write_file("tone.wav", wave_bytes(8000, sine_tone(500, 8000, 1234)));
    DSMStatus = 99;
    DSMInst *inst = DSMLoadSample("tone.wav", 0);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(DSMStatus, 99) << "success leaves the status alone";
    EXPECT_EQ(inst->Length, 1234u);
    EXPECT_EQ(inst->Period, 447);
    EXPECT_EQ(inst->MidCRate, 8000);
    EXPECT_EQ(inst->Volume, 64);
    EXPECT_EQ(inst->LoopStart, 0u);
    EXPECT_EQ(inst->LoopEnd, 0u);
    EXPECT_EQ(inst->FileName[0], 0);
    EXPECT_EQ(inst->SampleName[0], 0);
    DSMFreeSample(inst);
}

// The quotient is truncated to 16 bits. At 50 Hz it is 71587, so Period keeps 71587 - 65536 =
// 6051. At 70000 Hz, MidCRate keeps 70000 - 65536 = 4464.
TEST_F(LoadTest, PeriodKeepsTheLowSixteenBitsOfTheQuotient)
{
    start_player(0);
    struct { uint32_t rate; uint16_t period; uint16_t mid_c_rate; } cases[] = {
        {8000, 447, 8000}, {11025, 324, 11025}, {22050, 162, 22050},
        {44100, 81, 44100}, {50, (uint16_t)(71587 & 0xFFFF), 50},
        {70000, 51, (uint16_t)70000}};
    for (const auto &c : cases) {
        write_file("rate.wav", wave_bytes(c.rate, {128, 130}));
        DSMInst *inst = DSMLoadSample("rate.wav", 0);
        ASSERT_NE(inst, nullptr) << c.rate;
        EXPECT_EQ(inst->Period, c.period) << c.rate;
        EXPECT_EQ(inst->MidCRate, c.mid_c_rate) << c.rate;
        DSMFreeSample(inst);
    }
}

// Each case writes one file and names the status its load must report.
struct BadFile {
    const char *what;
    std::vector<uint8_t> bytes;
    int status;
};

// shaped starts from a default WaveShape whose data length matches the 100 data bytes and changes
// one field. Head faults report 4, size faults report 5, and a zero data length reports 1.
static std::vector<BadFile> bad_files()
{
    std::vector<uint8_t> data(100, 128);
    auto shaped = [&](void (*change)(WaveShape &)) {
        WaveShape shape;
        shape.data_length = (uint32_t)data.size();
        change(shape);
        return wave_bytes(shape, data);
    };
    std::vector<uint8_t> short_head = wave_bytes(8000, data);
    // 43 bytes is one short of the 44-byte head of a WAVE with a 16-byte format chunk.
    short_head.resize(43);
    std::vector<uint8_t> short_data = wave_bytes(8000, data);
    // The data runs one byte short of its declared length.
    short_data.resize(short_data.size() - 1);
    return {
        {"LIST chunk before the data", shaped([](WaveShape &s) { s.extra_chunk = "LIST"; }), 4},
        {"fact chunk before the data", shaped([](WaveShape &s) { s.extra_chunk = "fact"; }), 4},
        {"18-byte format chunk", shaped([](WaveShape &s) { s.format_length = 18; }), 4},
        {"stereo", shaped([](WaveShape &s) { s.channels = 2; }), 4},
        {"16-bit", shaped([](WaveShape &s) { s.bits = 16; }), 4},
        {"not PCM", shaped([](WaveShape &s) { s.format = 3; }), 4},
        {"not RIFF", shaped([](WaveShape &s) { s.riff = "RIFX"; }), 4},
        {"not WAVE", shaped([](WaveShape &s) { s.wave = "AVI "; }), 4},
        {"play rate 0", shaped([](WaveShape &s) { s.rate = 0; }), 4},
        {"shorter than the head", short_head, 5},
        {"empty file", {}, 5},
        {"fewer bytes than the data length", short_data, 5},
        {"data length 65536", shaped([](WaveShape &s) { s.data_length = 65536; }), 5},
        {"data length 0xFFFFFFFF", shaped([](WaveShape &s) { s.data_length = 0xFFFFFFFF; }), 5},
        {"data length 0", shaped([](WaveShape &s) { s.data_length = 0; }), 1},
        // The head is checked before the length: a bad head with a bad
        // length is a format fault.
        {"stereo with data length 0", shaped([](WaveShape &s) { s.channels = 2; s.data_length = 0; }), 4},
    };
}

TEST_F(LoadTest, BadFilesReportTheirStatusAndLeakNothing)
{
    start_player(1);
    for (const BadFile &c : bad_files()) {
        write_file("bad.wav", c.bytes);
        // Reset for each case so that a status left by the previous case cannot satisfy the check.
        DSMStatus = 0;
        EXPECT_EQ(DSMLoadSample("bad.wav", 0), nullptr) << c.what;
        EXPECT_EQ(DSMStatus, c.status) << c.what;
    }
}

// A missing name, a folder and a named pipe all give status 3. DSMLoadSetup returns 1 for a pipe
// as it does for a missing file.
TEST_F(LoadTest, OnlyARegularFileIsFound)
{
    start_player(0);
    EXPECT_EQ(DSMLoadSample("missing.wav", 0), nullptr);
    EXPECT_EQ(DSMStatus, 3);
    DSMStatus = 0;
    EXPECT_EQ(DSMLoadSample(".", 0), nullptr);  // a folder
    EXPECT_EQ(DSMStatus, 3);
    DSMStatus = 0;
    EXPECT_TRUE(named_pipe_read_returns("pipe.wav", [] {
        EXPECT_EQ(DSMLoadSample("pipe.wav", 0), nullptr);
    }));
    EXPECT_EQ(DSMStatus, 3);
    DSMCard card = {};
    EXPECT_TRUE(named_pipe_read_returns("SOUND.CFG", [&] { EXPECT_EQ(DSMLoadSetup(&card), 1); }));
}

// 65535 is the largest data length that loads; 65536 reports 5 in bad_files.
TEST_F(LoadTest, TheLongestCompleteSampleLoads)
{
    start_player(1);
    write_file("long.wav", wave_bytes(22050, std::vector<uint8_t>(65535, 200)));
    DSMInst *inst = DSMLoadSample("long.wav", 0);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->Length, 65535u);
    DSMFreeSample(inst);
}

// The offset locates the RIFF head. At 0, the 0xAA filler is not a RIFF head, so the load reports
// 4. At 5000, past the end of the file, too few bytes remain, so it reports 5.
TEST_F(LoadTest, TheWaveMayStartAtAnOffsetInsideALargerFile)
{
    start_player(0);
    std::vector<uint8_t> bytes(100, 0xAA);
    std::vector<uint8_t> wave = wave_bytes(11025, {1, 2, 3});
    bytes.insert(bytes.end(), wave.begin(), wave.end());
    write_file("pack.dat", bytes);
    DSMInst *inst = DSMLoadSample("pack.dat", 100);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->Length, 3u);
    DSMFreeSample(inst);

    EXPECT_EQ(DSMLoadSample("pack.dat", 0), nullptr);
    EXPECT_EQ(DSMStatus, 4);
    EXPECT_EQ(DSMLoadSample("pack.dat", 5000), nullptr);
    EXPECT_EQ(DSMStatus, 5);
}

// Without DSMInit the load reports 2, the same status a full card memory gives.
TEST_F(LoadTest, AnInactivePlayerRefusesTheSample)
{
    write_file("tone.wav", wave_bytes(8000, {128, 129}));
    EXPECT_EQ(DSMLoadSample("tone.wav", 0), nullptr);
    EXPECT_EQ(DSMStatus, 2);
}

// Unsigned bytes become signed by subtracting 128: 0 becomes -128, 128 becomes 0 and 255 becomes
// 127. The loader owns the block and marks it DSM_SMP_SIGNED.
TEST_F(LoadTest, CardsOneToFourPlayFromTheLoadersBlockConvertedToSigned)
{
    start_player(3);
    write_file("tone.wav", wave_bytes(8000, {0, 128, 255}));
    DSMInst *inst = DSMLoadSample("tone.wav", 0);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->OwnBlock, 1);
    ASSERT_NE(inst->Address, nullptr);
    const int8_t *data = (const int8_t *)inst->Address;
    EXPECT_EQ(data[0], -128);
    EXPECT_EQ(data[1], 0);
    EXPECT_EQ(data[2], 127);
    EXPECT_EQ(inst->Flags, DSM_SMP_SIGNED);
    DSMFreeSample(inst);
}

// Card 0 holds no data at all. Card 5 exposes converted data (byte 2 is 127) through an Address it
// does not own, so OwnBlock stays 0.
TEST_F(LoadTest, CardZeroKeepsNoBlockAndCardFiveKeepsItsOwnReference)
{
    write_file("tone.wav", wave_bytes(8000, {0, 128, 255}));
    start_player(0);
    DSMInst *silent = DSMLoadSample("tone.wav", 0);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->Address, nullptr);
    EXPECT_EQ(silent->OwnBlock, 0);
    DSMFreeSample(silent);
    // The first player is shut down here so that start_player(5) initializes a fresh one.
    DSMDone();

    start_player(5);
    DSMInst *gus = DSMLoadSample("tone.wav", 0);
    ASSERT_NE(gus, nullptr);
    EXPECT_NE(gus->Address, nullptr);
    EXPECT_EQ(gus->OwnBlock, 0);
    EXPECT_EQ(((const int8_t *)gus->Address)[2], 127);
    DSMFreeSample(gus);
}

// Releasing after the player was shut down must free the loader's blocks
// exactly once and never the card's reference (the sanitizer build turns
// a mistake here into a failure).
TEST_F(LoadTest, SamplesReleaseSafelyAfterThePlayerStopped)
{
    write_file("tone.wav", wave_bytes(8000, sine_tone(440, 8000, 800)));
    // Each card kind plays and polls the sample once, then the player shuts down before the sample
    // is freed. Freeing null must also be accepted.
    for (uint8_t card_id : {0, 1, 4, 5, 9}) {
        start_player(card_id);
        DSMInst *inst = DSMLoadSample("tone.wav", 0);
        ASSERT_NE(inst, nullptr) << int(card_id);
        DSMPlaySample(1, inst);
        DSMPoll();
        DSMDone();
        DSMFreeSample(inst);
    }
    DSMFreeSample(nullptr);
}

TEST_F(LoadTest, AFullCardMemoryRefusesTheSampleUntilOneIsFreed)
{
    // The limit of 100 only bounds the loop in case loads never fail.
    start_player(5);
    write_file("big.wav", wave_bytes(8000, std::vector<uint8_t>(65535, 100)));
    std::vector<DSMInst *> loaded;
    DSMInst *inst;
    while ((inst = DSMLoadSample("big.wav", 0)) != nullptr && loaded.size() < 100)
        loaded.push_back(inst);
    EXPECT_EQ(inst, nullptr);
    EXPECT_EQ(DSMStatus, 2);
    // 16 × 65535 = 1,048,560 bytes fits in one megabyte, while a 17th sample would need 1,114,095.
    EXPECT_EQ(loaded.size(), 16u) << "one megabyte holds 16 such samples";
    DSMFreeSample(loaded[3]);
    loaded[3] = DSMLoadSample("big.wav", 0);
    EXPECT_NE(loaded[3], nullptr) << "the freed room is used again";
    for (DSMInst *each : loaded)
        DSMFreeSample(each);
}

}  // namespace
