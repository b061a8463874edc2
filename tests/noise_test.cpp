// NOISE: the set-up with its console messages on success and on every kind
// of failure, the release afterwards, and the voices used in turn.
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "i_mixer.h"
#include "i_sound.h"
#include "i_timer.h"
#include "noise.h"
#include "run_program.h"
#include "soundkit.h"
#include "sound_files.h"
#include "test_pc.h"

namespace {

const char *const file_names[SOUND_COUNT] = {
    "speeding.WAV", "dieing.wav",   "ah-y-bas.wav", "g_red.wav",
    "g_blue.wav",   "g_green.wav",  "g_yellow.wav", "g_purple.wav",
    "g_cyan.wav",   "winning.wav"};

// Sound n holds the constant signed level 2^n (n below 7), so the level
// of the mix tells which sounds play together.
std::vector<uint8_t> level_of_sound(int n)
{
    return std::vector<uint8_t>(8000, (uint8_t)(128 + (n < 7 ? 1 << n : 0)));
}

// The card record and the ten sound files, in the current folder.
void write_sound_files(uint8_t card_id)
{
    write_file("SOUND.CFG", card_bytes(card_id));
    for (int n = 0; n < SOUND_COUNT; n++)
        write_file(file_names[n], wave_bytes(8000, level_of_sound(n)));
}

struct NoiseTest : testing::Test {
    ScratchDir dir;

    void TearDown() override
    {
        close_sound();
        std::vector<int16_t> sink(4096);
        while (I_AudioQueued() > 0)
            sound_mix(sink.data(), (int)sink.size());
    }


    // Runs init_sound and returns what it printed.
    std::string init_sound_output(int *result)
    {
        testing::internal::CaptureStdout();
        *result = init_sound();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(NoiseTest, SetUpSucceedsOnOneLine)
{
    write_sound_files(1);
    int result = -1;
    EXPECT_EQ(init_sound_output(&result), "sounds setting up.....sounds set up\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Card.CardID, 1);
    EXPECT_EQ(Card.IOAddr, 0x220);
    for (int n = 0; n < SOUND_COUNT; n++)
        EXPECT_NE(sounds[n], nullptr) << n;
    EXPECT_EQ(DSMTypeOfRAM(), 1);
}

TEST_F(NoiseTest, CardZeroLoadsEverythingAndStaysSilent)
{
    write_sound_files(0);
    int result = -1;
    EXPECT_EQ(init_sound_output(&result), "sounds setting up.....sounds set up\n");
    EXPECT_EQ(result, 0);
    play_sound(SOUND_WINNING);
    DSMPoll();
    EXPECT_EQ(I_AudioQueued(), 0);
}

TEST_F(NoiseTest, WithoutSetUpFileTheGameRunsSilently)
{
    int result = -1;
    EXPECT_EQ(init_sound_output(&result), "Please run SETUP.EXE to configure.\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(DSMTypeOfRAM(), 0);
    play_sound(SOUND_DIEING);
    DSMPoll();
    EXPECT_EQ(I_AudioQueued(), 0);
}

TEST_F(NoiseTest, APlayerThatWillNotStartIsReported)
{
    write_sound_files(1);
    DSMCard busy = {};
    ASSERT_EQ(DSMInit(&busy), 0);  // a player already running refuses a second start
    int result = -1;
    EXPECT_EQ(init_sound_output(&result), "Error Initializing the Sound System.\n");
    EXPECT_EQ(result, 1);
    for (int n = 0; n < SOUND_COUNT; n++)
        EXPECT_EQ(sounds[n], nullptr) << n;
}

// A failing file ends the set-up: a beep, the file's name and reason on
// the set-up line, a one-second pause, the player stopped, and the sounds
// loaded so far kept for the release at exit, which frees each block once.
TEST_F(NoiseTest, AFailingFileShutsSoundDownWithItsReason)
{
    WaveShape stereo;
    stereo.channels = 2;
    stereo.data_length = 100;
    std::vector<uint8_t> truncated = wave_bytes(8000, std::vector<uint8_t>(100, 128));
    truncated.resize(120);
    struct { int bad; std::vector<uint8_t> bytes; const char *reason; } cases[] = {
        {0, {}, "File not found.\n"},
        {2, {}, "File not found.\n"},
        {9, {}, "File not found.\n"},
        {4, wave_bytes(stereo, std::vector<uint8_t>(100, 128)), "Invalid file format.\n"},
        {5, truncated, "File damaged.\n"},
        {7, wave_bytes(8000, {}), "Not enough system memory.\n"},
    };
    for (uint8_t card_id : {0, 1, 5}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "card " << int(card_id) << ", bad file " << c.bad);
            write_sound_files(card_id);
            if (c.bytes.empty())
                remove(file_names[c.bad]);
            else
                write_file(file_names[c.bad], c.bytes);
            uint64_t start = I_MicrosNow();
            int result = -1;
            EXPECT_EQ(init_sound_output(&result),
                      std::string("sounds setting up") + "loading file " + file_names[c.bad] +
                          "\n" + c.reason + "sound error....shutting down sound\n");
            EXPECT_EQ(result, 1);
            EXPECT_GE(I_MicrosNow() - start, 1100000u) << "beep and one-second pause";
            EXPECT_EQ(DSMTypeOfRAM(), 0) << "player stopped";
            for (int n = 0; n < SOUND_COUNT; n++)
                EXPECT_EQ(sounds[n] != nullptr, n < c.bad) << "sound " << n;
            play_sound(SOUND_SPEEDING);
            DSMPoll();
            EXPECT_EQ(I_AudioQueued(), 0) << "silent afterwards";
            close_sound();
            for (int n = 0; n < SOUND_COUNT; n++)
                EXPECT_EQ(sounds[n], nullptr);
        }
    }
}

// The voices are used in turn, so a fifth sound cuts off the first: after
// sounds 0-3 the mix holds levels 1+2+4+8; sound 4 replaces sound 0.
TEST_F(NoiseTest, AFifthSoundCutsOffTheFirst)
{
    write_sound_files(1);
    int result = -1;
    init_sound_output(&result);
    ASSERT_EQ(result, 0);
    const int per_frame = I_AudioRate() / 60;
    std::vector<int16_t> frame(per_frame);
    auto mix_level = [&]() {
        for (int f = 0; f < 3; f++) {
            DSMPoll();
            sound_mix(frame.data(), per_frame);
        }
        return frame.back() / 256;
    };
    for (int n = 0; n < 4; n++)
        play_sound(n);
    EXPECT_EQ(mix_level(), 1 + 2 + 4 + 8);
    play_sound(4);
    EXPECT_EQ(mix_level(), 2 + 4 + 8 + 16);
    play_sound(5);
    EXPECT_EQ(mix_level(), 4 + 8 + 16 + 32);
}

}  // namespace

// The whole program: sound starts right after the processor check with its
// messages on the console, and is stopped before the program ends.
namespace {

// Runs in a data folder that holds the game's own files, except the sound
// files, which each test writes.
struct NoiseProgram : testing::Test {
    ScratchDir dir;

    void SetUp() override
    {
        for (const auto &entry : std::filesystem::directory_iterator(KIVO_DATA_DIR)) {
            const std::filesystem::path &file = entry.path();
            std::string ext = file.extension().string();
            if (ext == ".wav" || ext == ".WAV" || file.filename() == "SOUND.CFG")
                continue;
            std::filesystem::create_symlink(file, std::filesystem::path(dir.path) / file.filename());
        }
    }


    ProgramRun run(std::vector<std::string> *trace_events, std::vector<std::string> more_args = {})
    {
        std::vector<std::string> args = {"--headless", "--cpu", "486", "--data", dir.path,
                                         "--trace", dir.path + "/trace.jsonl"};
        args.insert(args.end(), more_args.begin(), more_args.end());
        ProgramRun result = run_kivo(args);
        std::string trace = read_text_file(dir.path + "/trace.jsonl");
        for (size_t at = 0; (at = trace.find("\"event\":\"", at)) != std::string::npos;) {
            at += 9;
            trace_events->push_back(trace.substr(at, trace.find('"', at) - at));
        }
        return result;
    }
};

const char CPU_LINE[] = "You've got a 486 of some sort, that's ok...\n";

// The player's start and stop, the speaker's tones and the exit.
std::vector<std::string> sound_events(const std::vector<std::string> &events)
{
    std::vector<std::string> out;
    for (const std::string &e : events)
        if (e.rfind("soundkit_", 0) == 0 || e.rfind("tone_", 0) == 0 || e == "exit")
            out.push_back(e);
    return out;
}

TEST_F(NoiseProgram, SoundIsSetUpAfterTheProcessorCheckAndStoppedAtTheEnd)
{
    write_sound_files(5);
    std::vector<std::string> events;
    ProgramRun result = run(&events);
    EXPECT_EQ(result.out.rfind(std::string(CPU_LINE) + "sounds setting up.....sounds set up\n", 0),
              0u)
        << result.out;
    EXPECT_EQ(sound_events(events),
              (std::vector<std::string>{"soundkit_start", "soundkit_stop", "exit"}));
}

// A quit while the failure's beep sounds: the report is whole, the speaker
// falls silent, and the farewell follows on a line of its own.
TEST_F(NoiseProgram, AQuitDuringTheFailureBeepKeepsTheReportAndSilencesTheSpeaker)
{
    write_sound_files(1);
    remove("g_blue.wav");
    write_text_file(dir.path + "/quit.txt", "3 quit\n");
    std::vector<std::string> events;
    ProgramRun result = run(&events, {"--script", dir.path + "/quit.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind(std::string(CPU_LINE) +
                                   "sounds setting uploading file g_blue.wav\nFile not found.\n"
                                   "sound error....shutting down sound\nThanks for playing KIVO\n",
                               0),
              0u)
        << result.out;
    EXPECT_EQ(sound_events(events),
              (std::vector<std::string>{"soundkit_start", "tone_on", "soundkit_stop", "tone_off",
                                        "exit"}));
}

TEST_F(NoiseProgram, AFailedSetUpIsReportedAndSoundStaysOff)
{
    write_sound_files(1);
    remove("g_blue.wav");
    std::vector<std::string> events;
    ProgramRun result = run(&events);
    EXPECT_EQ(result.out.rfind(std::string(CPU_LINE) +
                                   "sounds setting uploading file g_blue.wav\nFile not found.\n"
                                   "sound error....shutting down sound\n",
                               0),
              0u)
        << result.out;
    // The beep comes before the player is stopped.
    EXPECT_EQ(sound_events(events),
              (std::vector<std::string>{"soundkit_start", "tone_on", "tone_off", "soundkit_stop",
                                        "exit"}));
    EXPECT_NE(read_text_file(dir.path + "/trace.jsonl").find("\"event\":\"tone_on\",\"hz\":10000"),
              std::string::npos);
}

TEST_F(NoiseProgram, WithoutSetUpFileThePlayerNeverStarts)
{
    std::vector<std::string> events;
    ProgramRun result = run(&events);
    EXPECT_EQ(result.out.rfind(std::string(CPU_LINE) + "Please run SETUP.EXE to configure.\n", 0),
              0u)
        << result.out;
    EXPECT_EQ(sound_events(events), (std::vector<std::string>{"exit"}));
}

TEST_F(NoiseProgram, AFatalExitStillStopsTheSound)
{
    write_sound_files(1);
    remove("data.001");  // the font: the front end ends the program at once
    std::vector<std::string> events;
    ProgramRun result = run(&events);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(sound_events(events),
              (std::vector<std::string>{"soundkit_start", "soundkit_stop", "exit"}));
}

// The trace's events with their retrace numbers and the times of those
// retraces: 70 a second in text mode and mode 0x13, 60 in 640x480.
struct TracedEvent {
    std::string event;
    int value;  // the sound number of play_sound
    double seconds;
};

std::vector<TracedEvent> timed_events(const std::string &trace)
{
    std::vector<TracedEvent> out;
    long last_retrace = 0;
    double last_seconds = 0, hz = 70;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        long retrace = std::stol(line.substr(line.find(':') + 1));
        double seconds = last_seconds + (retrace - last_retrace) / hz;
        last_retrace = retrace;
        last_seconds = seconds;
        size_t at = line.find("\"event\":\"") + 9;
        TracedEvent e = {line.substr(at, line.find('"', at) - at), -1, seconds};
        size_t number = line.find(e.event == "play_sound" ? "\"sound\":" : "\"mode\":");
        if (number != std::string::npos)
            e.value = std::stoi(line.substr(line.find(':', number) + 1));
        if (e.event == "video_mode")
            hz = e.value == 0x101 ? 60 : 70;
        out.push_back(e);
    }
    return out;
}

// The 16-bit samples of a WAVE file written by --wav-out.
std::vector<int16_t> wave_samples(const std::string &path)
{
    std::string bytes = read_text_file(path);
    std::vector<int16_t> out(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

// A match played through the front end, with the output written to a WAVE
// file: every sound is heard, at its own level, from the frame it was
// started in. Each sound file holds a constant level, 10 times (n + 1) for
// sound n, for 0.3 s. The intro is left out (its file missing) so the
// front end's keys fall at known frames.
TEST_F(NoiseProgram, AMatchIsHeardAtTheFramesOfItsEvents)
{
    write_file("SOUND.CFG", card_bytes(1));
    for (int n = 0; n < SOUND_COUNT; n++)
        write_file(file_names[n], wave_bytes(8000, std::vector<uint8_t>(2400, 128 + 10 * (n + 1))));
    remove("data.004");
    // Enable worms 0-2 (Space, Right, ...), go to the menu's "Go worms!" and
    // start; the worms run straight into the frame round after round.
    std::string script;
    int at = 200;
    for (int key : {57, 205, 57, 205, 57, 208, 28}) {
        script += std::to_string(at) + " press " + std::to_string(key) + "\n" +
                  std::to_string(at + 5) + " release " + std::to_string(key) + "\n";
        at += 20;
    }
    script += "3500 quit\n";
    write_file("keys.txt", std::vector<uint8_t>(script.begin(), script.end()));
    std::vector<std::string> names;
    ProgramRun result = run(&names, {"--script", dir.path + "/keys.txt", "--wav-out",
                                     dir.path + "/out.wav"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<TracedEvent> events = timed_events(read_text_file(dir.path + "/trace.jsonl"));
    std::vector<int16_t> out = wave_samples(dir.path + "/out.wav");
    const double rate = 44100;

    std::vector<TracedEvent> sounds;
    for (const TracedEvent &e : events)
        if (e.event == "play_sound")
            sounds.push_back(e);
    int heard[SOUND_COUNT] = {};
    for (size_t i = 0; i < sounds.size(); i++) {
        const TracedEvent &e = sounds[i];
        bool alone_before = i == 0 || e.seconds - sounds[i - 1].seconds > 0.4;
        bool alone_after = i + 1 == sounds.size() || sounds[i + 1].seconds - e.seconds > 0.3;
        if (!alone_before || !alone_after)
            continue;
        SCOPED_TRACE(testing::Message() << "sound " << e.value << " at " << e.seconds << " s");
        size_t start = (size_t)std::llround(e.seconds * rate);
        ASSERT_LT(start + (size_t)(0.25 * rate), out.size());
        // Silence before; from at most one frame and 40 ms on, the level.
        for (size_t k = start - (size_t)(0.05 * rate); k + 1 < start; k++)
            ASSERT_EQ(out[k], 0) << "before, at sample " << k;
        for (size_t k = start + (size_t)(0.06 * rate); k < start + (size_t)(0.25 * rate); k++)
            ASSERT_EQ(out[k], 10 * (e.value + 1) * 256) << "at sample " << k;
        heard[e.value]++;
    }
    EXPECT_GT(heard[SOUND_SPEEDING], 0) << "the start signal";
    EXPECT_GT(heard[SOUND_DIEING], 0) << "a death";
    int leaders = 0;
    for (int n = SOUND_LEADER; n < SOUND_LEADER + 6; n++)
        leaders += heard[n];
    EXPECT_GT(leaders, 0) << "a leader announcement";
}

}  // namespace
