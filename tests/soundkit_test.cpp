// The sound kit's player: start and stop per card kind, the inactive state,
// sample preparation, and the mixer's pitch, volume, saturation, voices
// and timing, measured on the output stream as the device receives it.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "i_mixer.h"
#include "i_sound.h"
#include "i_timer.h"
#include "load.h"
#include "soundkit.h"
#include "sound_files.h"
#include "test_pc.h"

namespace {

// A sample held in the test's own memory, prepared for the player.
struct TestSample {
    // Owns the sample data; inst.Address points into this vector, so preparation converts these
    // bytes in place, as the preparation test checks.
    std::vector<uint8_t> bytes;
    // Zero-initialised, so Flags, LoopStart and LoopEnd start at 0 (unsigned samples, no loop)
    // unless a test sets them.
    DSMInst inst = {};

    TestSample(const std::vector<uint8_t> &data, uint32_t rate) : bytes(data)
    {
        inst.Length = (uint32_t)bytes.size();
        inst.Address = bytes.data();
        // 64 is full volume: the volume test expects a fraction of 1.0 for 64 and 0.5 for 32 at
        // master 255.
        inst.Volume = 64;
        inst.MidCRate = (uint16_t)rate;
        // Integer division, so the period is only near the rate: 8000 Hz gives 447, which plays at
        // 3579364 / 447 ≈ 8007.5 Hz.
        inst.Period = (uint16_t)(3579364 / rate);
    }
};

struct SoundkitTest : testing::Test {

    // Empties whatever an earlier test left queued, so I_AudioQueued checks start from zero.
    void SetUp() override { drain(); }
    void TearDown() override
    {
        // Stops the player before draining, so a player still running after a failed assertion
        // cannot refill the stream.
        DSMDone();
        drain();
    }

    // Empties the stream as the device would.
    static void drain()
    {
        std::vector<int16_t> sink(4096);
        while (I_AudioQueued() > 0)
            sound_mix(sink.data(), (int)sink.size());
    }

    void start_player(uint8_t card_id)
    {
        DSMCard card = {};
        card.CardID = card_id;
        // A failed ASSERT here returns only from start_player; the calling test goes on.
        ASSERT_EQ(DSMInit(&card), 0);
    }

    // Runs frames at 60 Hz: one DSMPoll per frame, after which the device
    // takes one frame's worth of output. Returns what the device played.
    static std::vector<int16_t> run_frames(int frames, bool *ran_dry = nullptr)
    {
        // At 44100 Hz one frame is 735 samples.
        const int per_frame = I_AudioRate() / 60;
        std::vector<int16_t> out;
        std::vector<int16_t> chunk(per_frame);
        for (int f = 0; f < frames; f++) {
            DSMPoll();
            // Checked after the poll and before the device takes its frame: less than one frame
            // queued means this frame would come up short. Once set, the flag stays set.
            if (ran_dry && I_AudioQueued() < per_frame)
                *ran_dry = true;
            sound_mix(chunk.data(), per_frame);
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
        return out;
    }
};

// Frequency from the times of upward zero crossings, interpolated between
// samples.
static double measured_hz(const std::vector<int16_t> &out, size_t from, size_t to)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; i++) {
        if (out[i - 1] < 0 && out[i] >= 0) {
            // Linear interpolation of the crossing: out[i-1] = -100 and out[i] = 300 give t =
            // (i-1) + 0.25.
            double t = (i - 1) + (double)-out[i - 1] / (out[i] - out[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            crossings++;
        }
    }
    // Silence, or a span too short for one full period, gives no frequency.
    if (crossings < 2)
        return 0;
    // Between the first and last crossings lie crossings - 1 whole periods: 41 crossings spanning
    // 44100 samples at 44100 Hz give 40 Hz.
    return (crossings - 1) * I_AudioRate() / (last - first);
}

static double rms(const std::vector<int16_t> &out, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; i++)
        sum += (double)out[i] * out[i];
    // Callers pass a span with to > from.
    return std::sqrt(sum / (to - from));
}

TEST_F(SoundkitTest, InactivePlayerDoesNothing)
{
    TestSample sample(sine_tone(440, 8000, 800), 8000);
    // A type of 0 means the player is inactive; nothing has called DSMInit since the last DSMDone.
    EXPECT_EQ(DSMTypeOfRAM(), 0);
    EXPECT_NE(DSMAllocSampleData(&sample.inst), 0);
    // A sine starts at sin(0), so its first byte is 128; signed conversion would have made it
    // 0x00.
    EXPECT_EQ(sample.bytes[0], 128) << "no conversion while inactive";
    DSMSetupVoices(4, 255);
    DSMPlaySample(1, &sample.inst);
    DSMFreeSampleData(&sample.inst);
    DSMPoll();
    DSMDone();
    EXPECT_EQ(I_AudioQueued(), 0);
}

TEST_F(SoundkitTest, CardKindsDecideWhereSamplesLive)
{
    // Kinds 0, 6 and 255 start without error, but their polls write nothing to the stream.
    struct { uint8_t card_id; int type_of_ram; bool writes_output; } cases[] = {
        {0, 2, false}, {1, 1, true}, {2, 1, true}, {3, 1, true},
        {4, 1, true},  {5, 2, true}, {6, 2, false}, {255, 2, false}};
    for (const auto &c : cases) {
        start_player(c.card_id);
        EXPECT_EQ(DSMTypeOfRAM(), c.type_of_ram) << int(c.card_id);
        DSMPoll();
        EXPECT_EQ(I_AudioQueued() > 0, c.writes_output) << int(c.card_id);
        DSMDone();
        EXPECT_EQ(DSMTypeOfRAM(), 0);
        // Drains so the next card's first poll is measured on an empty stream.
        drain();
    }
}

TEST_F(SoundkitTest, InitFailsWhileActive)
{
    start_player(1);
    DSMCard card = {};
    // A zeroed card is kind 0, which starts fine on its own, so this failure comes from the
    // running player.
    EXPECT_NE(DSMInit(&card), 0);
    EXPECT_EQ(DSMTypeOfRAM(), 1) << "the running player is kept";
    DSMDone();
    EXPECT_EQ(DSMInit(&card), 0) << "and can start again once stopped";
}

TEST_F(SoundkitTest, PreparationConvertsToSignedAsTheFlagsSay)
{
    // Unsigned input flips its top bit (0 → 0x80). Delta input is summed modulo 256 (10, 10+5 =
    // 15, 15+0xFB = 10) and then flipped unless it is already signed.
    struct { uint16_t flags; std::vector<uint8_t> in, out; } cases[] = {
        {0, {0, 128, 255}, {0x80, 0x00, 0x7F}},
        {DSM_SMP_SIGNED, {0x80, 0x00, 0x7F}, {0x80, 0x00, 0x7F}},
        {DSM_SMP_DELTA | DSM_SMP_SIGNED, {10, 5, 0xFB}, {10, 15, 10}},
        {DSM_SMP_DELTA, {10, 5, 0xFB}, {0x8A, 0x8F, 0x8A}},
    };
    start_player(1);
    for (const auto &c : cases) {
        TestSample sample(c.in, 8000);
        sample.inst.Flags = c.flags;
        ASSERT_EQ(DSMAllocSampleData(&sample.inst), 0);
        EXPECT_EQ(sample.bytes, c.out) << "flags " << c.flags;
        // After preparation only the signed flag remains; the delta flag is cleared.
        EXPECT_EQ(sample.inst.Flags, DSM_SMP_SIGNED) << "flags " << c.flags;
        EXPECT_EQ(sample.inst.Address, sample.bytes.data());
        DSMFreeSampleData(&sample.inst);
    }
}

TEST_F(SoundkitTest, PitchFollowsThePeriod)
{
    struct { double tone_hz; uint32_t rate; } cases[] = {
        {1000, 8000}, {440, 22050}, {3000, 11025}};
    start_player(1);
    for (const auto &c : cases) {
        // One second of tone, longer than the 40 frames (about 0.67 s) that are run.
        TestSample sample(sine_tone(c.tone_hz, c.rate, c.rate), c.rate);
        ASSERT_EQ(DSMAllocSampleData(&sample.inst), 0);
        DSMPlaySample(0, &sample.inst);
        std::vector<int16_t> out = run_frames(40);
        // The player runs the sample at 3579364 / Period Hz.
        double expected = c.tone_hz * (3579364.0 / sample.inst.Period) / c.rate;
        // Measuring from the first quarter skips the silent start-up before the voice reaches the
        // device.
        EXPECT_NEAR(measured_hz(out, out.size() / 4, out.size()), expected, expected * 0.002)
            << c.tone_hz << " Hz at " << c.rate;
        DSMFreeSampleData(&sample.inst);
    }
}

TEST_F(SoundkitTest, VolumeAndMasterVolumeScaleTheOutput)
{
    // The fraction is volume / 64 × master / 255: 16 and 51 give 0.25 × 0.2 = 0.05. A volume of
    // 200 is expected to act as 64.
    struct { uint8_t volume; int master; double fraction; } cases[] = {
        {64, 255, 1.0}, {32, 255, 0.5}, {64, 128, 128 / 255.0}, {16, 51, 0.05},
        {0, 255, 0.0}, {200, 255, 1.0}};
    start_player(2);
    for (const auto &c : cases) {
        TestSample sample(sine_tone(500, 8000, 8000), 8000);
        sample.inst.Volume = c.volume;
        ASSERT_EQ(DSMAllocSampleData(&sample.inst), 0);
        DSMSetupVoices(4, c.master);
        DSMPlaySample(2, &sample.inst);
        std::vector<int16_t> out = run_frames(20);
        // Peak 127 scaled by 256 to 16 bits, divided by √2 for a sine's RMS: about 22994.
        double full = 127 * 256 / std::sqrt(2.0);
        EXPECT_NEAR(rms(out, out.size() / 4, out.size()), full * c.fraction, full * 0.02)
            << "volume " << int(c.volume) << " master " << c.master;
        DSMFreeSampleData(&sample.inst);
    }
}

TEST_F(SoundkitTest, LoudOverlapsSaturateInsteadOfWrapping)
{
    start_player(1);
    // After the signed flip, 255 becomes the most positive level and 0 the most negative.
    for (uint8_t level : {255, 0}) {
        std::vector<TestSample *> samples;
        for (int voice = 0; voice < 4; voice++) {
            // Four voices at the extreme level sum past the 16-bit range; the test expects the
            // result clamped at 32767 or -32768.
            samples.push_back(new TestSample(std::vector<uint8_t>(4000, level), 8000));
            ASSERT_EQ(DSMAllocSampleData(&samples.back()->inst), 0);
            DSMPlaySample(voice, &samples.back()->inst);
        }
        std::vector<int16_t> out = run_frames(10);
        int16_t expected = level ? 32767 : -32768;
        // The second half is past the start-up delay, so every sample there should be at the
        // limit.
        size_t skip = out.size() / 2;
        EXPECT_TRUE(std::all_of(out.begin() + skip, out.end(),
                                [&](int16_t v) { return v == expected; }))
            << "level " << int(level);
        for (TestSample *sample : samples) {
            DSMFreeSampleData(&sample->inst);
            delete sample;
        }
    }
}

TEST_F(SoundkitTest, OnlyTheSetUpVoicesPlay)
{
    start_player(1);
    TestSample sample(sine_tone(500, 8000, 8000), 8000);
    ASSERT_EQ(DSMAllocSampleData(&sample.inst), 0);
    // With two voices set up, only voices 0 and 1 play; voices 2 and -1 must leave the output
    // silent.
    DSMSetupVoices(2, 255);
    DSMPlaySample(2, &sample.inst);
    DSMPlaySample(-1, &sample.inst);
    std::vector<int16_t> out = run_frames(10);
    EXPECT_EQ(rms(out, 0, out.size()), 0.0);
    DSMPlaySample(1, &sample.inst);
    out = run_frames(10);
    // 10000 is well above zero and below the full sine's RMS of about 23000.
    EXPECT_GT(rms(out, out.size() / 2, out.size()), 10000.0);
}

TEST_F(SoundkitTest, ASamplePlaysOnceOrLoops)
{
    start_player(1);
    const int rate = I_AudioRate();
    TestSample once(sine_tone(500, 8000, 800), 8000);  // 0.1 s
    ASSERT_EQ(DSMAllocSampleData(&once.inst), 0);
    DSMPlaySample(0, &once.inst);
    std::vector<int16_t> out = run_frames(30);
    // The first 50 ms fall inside the 0.1 s sample. From 150 ms on the output must be silent; the
    // extra 50 ms leaves room for queue delay.
    EXPECT_GT(rms(out, 0, rate / 20), 10000.0);
    EXPECT_EQ(rms(out, rate * 3 / 20, out.size()), 0.0) << "silent after its end";

    TestSample looped(sine_tone(500, 8000, 800), 8000);
    looped.inst.Flags = DSM_SMP_LOOP;
    // The loop covers samples 16 to 800, so the tone repeats without end.
    looped.inst.LoopStart = 16;
    looped.inst.LoopEnd = 800;
    ASSERT_EQ(DSMAllocSampleData(&looped.inst), 0);
    DSMPlaySample(0, &looped.inst);
    out = run_frames(60);
    EXPECT_GT(rms(out, out.size() / 2, out.size()), 10000.0) << "still playing after 1 s";
    DSMFreeSampleData(&looped.inst);
    DSMFreeSampleData(&once.inst);
}

TEST_F(SoundkitTest, FreeingASampleStopsItsVoice)
{
    start_player(4);
    TestSample sample(sine_tone(500, 8000, 8000), 8000);
    ASSERT_EQ(DSMAllocSampleData(&sample.inst), 0);
    DSMPlaySample(3, &sample.inst);
    // Five frames start the voice before it is freed.
    run_frames(5);
    DSMFreeSampleData(&sample.inst);
    // Drops output mixed before the free, so the next frames hold only what the stopped voice now
    // produces.
    drain();
    std::vector<int16_t> out = run_frames(5);
    EXPECT_EQ(rms(out, 0, out.size()), 0.0);
}

// At one poll per 60 Hz frame the stream never runs dry, and a sample
// started between frames reaches the device within 40 ms.
TEST_F(SoundkitTest, PollingKeepsTheStreamFedWithLittleDelay)
{
    for (uint8_t card_id : {1, 5}) {
        start_player(card_id);
        // A constant 255 mixes to a positive value, so the first nonzero sample marks the moment
        // the sample arrives.
        TestSample sample(std::vector<uint8_t>(4000, 255), 8000);
        ASSERT_EQ(DSMAllocSampleData(&sample.inst), 0);
        bool ran_dry = false;
        // Thirty idle frames bring the queue to its steady fill before the sample starts.
        std::vector<int16_t> before = run_frames(30, &ran_dry);
        DSMPlaySample(1, &sample.inst);
        std::vector<int16_t> after = run_frames(10, &ran_dry);
        EXPECT_FALSE(ran_dry) << int(card_id);
        auto first = std::find_if(after.begin(), after.end(), [](int16_t v) { return v != 0; });
        ASSERT_NE(first, after.end()) << int(card_id);
        double delay_ms = 1000.0 * (first - after.begin()) / I_AudioRate();
        EXPECT_LT(delay_ms, 40.0) << int(card_id);
        DSMFreeSampleData(&sample.inst);
        DSMDone();
        drain();
    }
}

// Without polls (a pause, a wait) the output runs dry; the voices keep
// time meanwhile, so a sound does not resume long after its moment.
TEST_F(SoundkitTest, VoicesKeepTimeWhileNobodyPolls)
{
    start_player(1);
    std::vector<uint8_t> two_levels(16000, 128 + 10);  // 2 s at 8000 Hz
    std::fill(two_levels.begin() + 8000, two_levels.end(), 128 + 40);
    TestSample sample(two_levels, 8000);
    ASSERT_EQ(DSMAllocSampleData(&sample.inst), 0);
    DSMPlaySample(0, &sample.inst);
    // Dividing by 256 recovers the 8-bit signed level of the first second, 10.
    EXPECT_EQ(run_frames(3).back() / 256, 10);
    // 1.2 s without polls: the stream runs dry, but the voice's position moves past the one-second
    // mark.
    I_DelayMs(1200);
    EXPECT_EQ(I_AudioQueued(), 0);
    EXPECT_EQ(run_frames(3).back() / 256, 40) << "the second second plays on time";
    // Another second takes the position past the 2 s end of the sample.
    I_DelayMs(1000);
    std::vector<int16_t> out = run_frames(3);
    EXPECT_EQ(rms(out, 0, out.size()), 0.0) << "the sample ended during the wait";
    I_DelayMs(1500);
    DSMPlaySample(0, &sample.inst);
    EXPECT_EQ(run_frames(3).back() / 256, 10) << "a sample started after a wait plays from its start";

    sample.inst.Flags |= DSM_SMP_LOOP;
    sample.inst.LoopStart = 8000;
    sample.inst.LoopEnd = 16000;
    DSMPlaySample(0, &sample.inst);
    // With the loop running from 8000 to 16000, any time beyond one second lands in the second
    // level.
    I_SleepSeconds(30);
    EXPECT_EQ(run_frames(3).back() / 256, 40) << "a loop goes round during a long wait";
    DSMFreeSampleData(&sample.inst);
}

// A stream that runs dry between regular polls means late frames: the
// queue grows a frame at a time, up to three; a wait between polls is no
// such sign. Restarting a dry stream queues one frame more, once.
TEST_F(SoundkitTest, LateFramesGrowTheQueueAndWaitsDoNot)
{
    // Converts ms to samples with integer arithmetic: at 44100 Hz, 38 ms gives 1675 samples and 17
    // ms gives 749.
    auto ms = [](int count) { return I_AudioRate() * count / 1000; };
    std::vector<int16_t> frame(I_AudioRate() / 60);
    // Two mix-then-poll cycles let the queue settle after any one-off extra frame.
    auto steady_queue = [&]() {  // after two frames at 60 Hz
        for (int f = 0; f < 2; f++) {
            sound_mix(frame.data(), (int)frame.size());
            DSMPoll();
        }
        return I_AudioQueued();
    };
    start_player(1);
    DSMPoll();
    // The first poll after a start queues one 17 ms frame more than the steady 38 ms.
    EXPECT_EQ(I_AudioQueued(), ms(38 + 17)) << "restart";
    EXPECT_EQ(steady_queue(), ms(38));
    I_DelayMs(500);
    DSMPoll();
    EXPECT_EQ(steady_queue(), ms(38)) << "after a wait";
    // Each dry stream between regular polls adds one 17 ms frame, up to three frames; the fourth
    // run stays at 51.
    for (int extra : {17, 34, 51, 51}) {
        // Emptying the stream stands for a device that took more than the last poll left.
        drain();  // the device took more than the poll left
        DSMPoll();
        EXPECT_EQ(steady_queue(), ms(38 + extra));
    }
    DSMDone();
    drain();
    // Stopping and starting again drops the grown queue back to the short steady fill.
    start_player(1);
    DSMPoll();
    EXPECT_EQ(steady_queue(), ms(38)) << "a new start begins short again";
}

}  // namespace
