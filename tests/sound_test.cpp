// The PC's audio output: the stream drained by virtual time, the PC
// speaker's band-limited square wave, and --wav-out.
#include <stdint.h>

#include <cmath>

#include "i_sound.h"
#include "run_program.h"
#include "test_pc.h"

TEST(Sound, HeadlessStreamDrainsByVirtualTime)
{
    test_pc_reset();
    ASSERT_TRUE(I_AudioAvailable());
    ASSERT_EQ(I_AudioRate(), 44100);
    I_DelayMs(100); // whatever an earlier test left has played
    ASSERT_EQ(I_AudioQueued(), 0);
    std::vector<int16_t> block(4410, 100);
    I_AudioWrite(block.data(), (int)block.size());
    EXPECT_EQ(I_AudioQueued(), 4410);
    I_DelayMs(50);
    EXPECT_NEAR(I_AudioQueued(), 2205, 1);
    I_DelayMs(100);
    EXPECT_EQ(I_AudioQueued(), 0);
}

TEST(Sound, StreamHoldsAtMostTwoSecondsAhead)
{
    test_pc_reset();
    I_DelayMs(100);
    std::vector<int16_t> block(44100, 1);
    for (int i = 0; i < 3; i++)
        I_AudioWrite(block.data(), (int)block.size());
    EXPECT_EQ(I_AudioQueued(), 2 * 44100);
    I_SleepSeconds(3);
}

TEST(Sound, SpeakerBeepSoundsForItsTimeThenFallsSilent)
{
    test_pc_reset();
    long mark = test_pc_trace_size();
    uint64_t start = I_MicrosNow();
    I_SpeakerBeep(2000, 250);
    EXPECT_EQ(I_MicrosNow() - start, 250000u);
    std::vector<std::string> lines = test_pc_trace_since(mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"event\":\"tone_on\",\"hz\":2000"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"event\":\"tone_off\""), std::string::npos) << lines[1];
    // 250 ms at 60 retraces a second.
    long on = atol(lines[0].c_str() + lines[0].find(':') + 1);
    long off = atol(lines[1].c_str() + lines[1].find(':') + 1);
    EXPECT_EQ(off - on, 15);
}

namespace {

std::vector<int16_t> wav_samples(const std::string &file, int *rate)
{
    std::string text = read_text_file(file);
    std::vector<int16_t> samples;
    if (text.size() < 44 || text.compare(0, 4, "RIFF") || text.compare(8, 8, "WAVEfmt "))
        return samples;
    const unsigned char *h = (const unsigned char *)text.data();
    *rate = h[24] | h[25] << 8 | h[26] << 16 | h[27] << 24;
    EXPECT_EQ(h[22], 1);  // mono
    EXPECT_EQ(h[34], 16); // bits
    uint32_t data = h[40] | h[41] << 8 | h[42] << 16 | (uint32_t)h[43] << 24;
    EXPECT_EQ(data, text.size() - 44);
    samples.resize(data / 2);
    memcpy(samples.data(), text.data() + 44, data);
    return samples;
}

// Runs the PC stand-in headless with the script and returns its --wav-out
// samples (44100 a second) and its trace.
std::vector<int16_t> stand_in_wav(const std::string &script_text, std::string *trace_text)
{
    std::string dir = make_temp_dir();
    std::string script = dir + "/s.txt", wav = dir + "/out.wav", trace = dir + "/t.json";
    write_text_file(script, script_text);
    ProgramRun run = run_program(KIVO_PC_STAND_IN, {"--headless", "--script", script,
                                                     "--wav-out", wav, "--trace", trace});
    EXPECT_EQ(run.status, 0) << run.err;
    int rate = 0;
    std::vector<int16_t> samples = wav_samples(wav, &rate);
    EXPECT_EQ(rate, 44100);
    *trace_text = read_text_file(trace);
    for (const std::string &f : {script, wav, trace})
        unlink(f.c_str());
    rmdir(dir.c_str());
    return samples;
}

double energy(const std::vector<int16_t> &s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; i++)
        sum += (double)s[i] * s[i];
    return sum;
}

// Energy of the samples' component at a frequency of a whole number of
// periods in the span (Goertzel).
double energy_at(const std::vector<int16_t> &s, size_t from, size_t to, double hz)
{
    double w = 2 * M_PI * hz / 44100, coeff = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = from; i < to; i++) {
        double s0 = s[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * power / (double)(to - from);
}

} // namespace

TEST(Sound, WavOutFollowsVirtualTimeWithSpeakerAndStream)
{
    // The PC stand-in: Space holds a 1000 Hz tone, A writes 0.1 s of level
    // 1000. At 60 retraces a second: tone from 1.0 s to 1.5 s, the block at
    // 2.0 s, the end at 3.0 s.
    std::string lines;
    std::vector<int16_t> s =
        stand_in_wav("60 press 57\n90 release 57\n120 press 30\n180 quit\n", &lines);
    ASSERT_EQ(s.size(), 3u * 44100);
    auto count_of = [&](size_t from, size_t to, auto pred) {
        return std::count_if(s.begin() + from, s.begin() + to, pred);
    };
    EXPECT_EQ(count_of(0, 44100, [](int16_t v) { return v != 0; }), 0);
    // The square wave: about its level (with the ripple of its highest
    // harmonics), crossing zero twice in each of its 500 periods.
    EXPECT_EQ(count_of(44100, 66150, [](int16_t v) { return std::abs(v) > 7200; }), 0);
    EXPECT_GT(energy(s, 44100, 66150), 0.9 * 22050 * 6000.0 * 6000.0);
    int crossings = 0;
    for (size_t i = 44101; i < 66150; i++)
        crossings += (s[i] < 0) != (s[i - 1] < 0);
    EXPECT_NEAR(crossings, 1000, 2);
    EXPECT_EQ(count_of(66150, 88200, [](int16_t v) { return v != 0; }), 0);
    EXPECT_EQ(count_of(88200, 92610, [](int16_t v) { return v != 1000; }), 0);
    EXPECT_EQ(count_of(92610, s.size(), [](int16_t v) { return v != 0; }), 0);
    EXPECT_NE(lines.find("{\"retrace\":60,\"event\":\"tone_on\",\"hz\":1000}"), std::string::npos);
    EXPECT_NE(lines.find("{\"retrace\":90,\"event\":\"tone_off\"}"), std::string::npos);
}

// A square wave sampled as it is folds its harmonics above half the rate
// back into the audible band: a 50 kHz tone would sound at 5.9 kHz, and a
// 1 kHz tone would carry a haze of tones that are none of its harmonics.
TEST(Sound, SpeakerSoundsOnlyWhatLiesBelowHalfTheRate)
{
    // Space: 1000 Hz from 1.0 s to 1.5 s; B: 50 kHz from 2.0 s to 2.5 s.
    std::string trace;
    std::vector<int16_t> s = stand_in_wav(
        "60 press 57\n90 release 57\n120 press 48\n150 release 48\n180 quit\n", &trace);
    ASSERT_EQ(s.size(), 3u * 44100);
    EXPECT_NE(trace.find("\"hz\":50000"), std::string::npos);
    EXPECT_EQ(energy(s, 88200, 110250), 0);
    // The 1 kHz tone: its energy lies in its odd harmonics, most in the
    // first (8 / pi^2 of a square wave's).
    double total = energy(s, 44100, 66150), harmonics = 0;
    for (int k = 1; k * 1000 < 22050; k += 2)
        harmonics += energy_at(s, 44100, 66150, k * 1000.0);
    EXPECT_GT(harmonics, 0.999 * total);
    EXPECT_NEAR(energy_at(s, 44100, 66150, 1000) / total, 8 / (M_PI * M_PI), 0.02);
}
