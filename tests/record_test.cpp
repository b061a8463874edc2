// --record: a session written as a script that replays it headless to the
// same frames. A headless recording replays to itself, its trace and its
// sound; the PC settings it starts with take the place of the
// launcher's options; and a windowed session played on the real keyboard
// (under Xvfb, keys from xdotool) replays to the same final screen and the
// same game events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_folder.h"
#include "run_program.h"

namespace {

struct Recording : ::testing::Test {
    std::string dir = make_temp_dir();
    std::string data = dir + "/data";

    void SetUp() override { link_data_folder(data, {"data.004"}); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string file(const std::string &name) { return dir + "/" + name; }

    // Runs kivo headless on the data folder with a script of the given text.
    ProgramRun headless(const std::string &script, const std::vector<std::string> &more = {})
    {
        write_text_file(file("script.txt"), script);
        std::vector<std::string> args = {"--headless", "--data", data, "--script",
                                         file("script.txt")};
        args.insert(args.end(), more.begin(), more.end());
        return run_program(KIVO_BINARY, args);
    }
};

// The PC's events that the game causes, without those of the sound
// output's own pace (sample starts, underruns), of screenshots and of how
// the run ended.
std::string game_events(const std::string &trace)
{
    std::string kept;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        bool output_side = false;
        for (const char *event : {"sample_start", "sound_underrun", "screenshot", "quit", "exit"})
            if (line.find(std::string("\"event\":\"") + event + "\"") != std::string::npos)
                output_side = true;
        if (!output_side)
            kept += line + "\n";
    }
    return kept;
}

// Two worms enabled with Space, a match started with Esc, the first worm's
// keys held for a while; the title shows at once without the intro.
const char SESSION[] = "10 press 57\n14 release 57\n20 press 205\n24 release 205\n"
                       "30 press 57\n34 release 57\n40 press 1\n44 release 1\n"
                       "200 press 205\n260 release 205\n400 quit\n";

TEST_F(Recording, AHeadlessRecordingReplaysToItselfItsTraceAndItsSound)
{
    ProgramRun first = headless(SESSION, {"--record", file("first.txt"), "--trace",
                                          file("first.jsonl"), "--wav-out", file("first.wav")});
    ASSERT_EQ(first.status, 0) << first.err;
    std::string recording = read_text_file(file("first.txt"));
    EXPECT_NE(recording.find("\n0 bios-ticks 786520\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("\n40 bytes 01\n44 bytes 81\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("\n400 quit\n"), std::string::npos) << recording;

    ProgramRun replay = headless(recording, {"--record", file("again.txt"), "--trace",
                                             file("again.jsonl"), "--wav-out", file("again.wav")});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(read_text_file(file("again.txt")), recording);
    EXPECT_EQ(read_text_file(file("again.jsonl")), read_text_file(file("first.jsonl")));
    std::string sound = read_text_file(file("first.wav"));
    EXPECT_GT(sound.size(), 44u);
    EXPECT_TRUE(read_text_file(file("again.wav")) == sound);
    EXPECT_EQ(replay.out, first.out);
}

TEST_F(Recording, TheScriptsPcSettingsTakeThePlaceOfTheLaunchersOptions)
{
    struct Case {
        const char *settings;
        int status;
        const char *out; // a piece of standard output
    } cases[] = {
        {"0 cpu 286\n", 1, "only a 286"},
        {"0 cpu 586\n", 0, "You've got a 586"},
        {"0 no-svga\n", 1, "You've got a 486"},
        {"0 video-memory 256\n", 1, "You've got a 486"},
        {"0 no-audio\n", 0, "Error Initializing the Sound System."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        ProgramRun run = headless(std::string(c.settings) + "40 press 1\n44 release 1\n",
                                  {"--cpu", "486"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
    // The start positions follow the BIOS tick count.
    std::string shots;
    for (const char *ticks : {"1000", "2000"}) {
        std::string shot = file(std::string("start") + ticks + ".pcx");
        ProgramRun run = headless(std::string("0 bios-ticks ") + ticks + "\n" + SESSION +
                                  "150 shot " + shot + "\n");
        EXPECT_EQ(run.status, 0) << run.err;
        shots += read_text_file(shot) + "|";
    }
    EXPECT_NE(shots.substr(0, shots.find('|')), shots.substr(shots.find('|') + 1));
}

TEST_F(Recording, TheScriptsSetUpIsTheOneTheGameStartsWith)
{
    // With two worms the Esc starts a match and the script's quit ends the
    // run; without, the Esc ends the program.
    for (bool two_worms : {false, true}) {
        SCOPED_TRACE(two_worms ? "two worms" : "none");
        std::string setup =
            two_worms ? "0 setup worm1.enabled = 1\n0 setup worm2.enabled = 1 # A\n" : "";
        ProgramRun run = headless(setup + "40 press 1\n44 release 1\n300 quit\n",
                                  {"--trace", file("setup.jsonl")});
        EXPECT_EQ(run.status, 0) << run.err;
        std::string trace = read_text_file(file("setup.jsonl"));
        EXPECT_EQ(trace.find("\"reason\":\"script\"") != std::string::npos, two_worms) << trace;
    }
    ProgramRun late = headless("5 setup speed = 2\n");
    EXPECT_EQ(late.status, 2);
    EXPECT_NE(late.err.find("setup belongs at retrace 0"), std::string::npos) << late.err;
}

TEST_F(Recording, AFileThatCannotBeWrittenEndsTheStartWithStatus2)
{
    ProgramRun run = headless("5 quit\n", {"--record", dir + "/no/such/folder/rec.txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write the recording"), std::string::npos) << run.err;
}

TEST_F(Recording, AWindowedSessionOnTheRealKeyboardReplaysHeadlessToTheSameScreenAndEvents)
{
    // The window's own script only takes the last picture and ends the run;
    // the keys come from xdotool. A remembered set-up brings a third worm.
    std::filesystem::create_directories(file("config/kivo"));
    write_text_file(file("config/kivo/setup.cfg"), "worm4.enabled = 1\nworm4.left = 44\n");
    const int end = 540;
    std::string shot_line = std::to_string(end - 1) + " shot ";
    write_text_file(file("window.txt"), shot_line + file("window.pcx") + "\n" +
                                            std::to_string(end) + " quit\n");
    ProgramRun window = run_program(
        "/usr/bin/timeout",
        {"120", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", TESTS_SOURCE_DIR "/window_keys.sh",
         "--data", data, "--script", file("window.txt"), "--record", file("session.txt"),
         "--trace", file("window.jsonl")},
        {"KIVO=" KIVO_BINARY, "SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + file("config")});
    ASSERT_EQ(window.status, 0) << window.out << window.err;
    std::string session = read_text_file(file("session.txt"));
    // Space, Right, Space, Enter, A, D, Esc, then A and D held: each a make
    // and a break.
    int byte_lines = 0;
    for (size_t at = 0; (at = session.find(" bytes ", at)) != std::string::npos; at++)
        byte_lines++;
    EXPECT_EQ(byte_lines, 18) << session;
    EXPECT_NE(session.find("\n0 setup worm4.enabled = 1\n0 setup worm4.left = 44\n"),
              std::string::npos)
        << session;

    write_text_file(file("replay.txt"), session + shot_line + file("replay.pcx") + "\n");
    ProgramRun replay = run_program(KIVO_BINARY, {"--headless", "--data", data, "--script",
                                                  file("replay.txt"), "--trace",
                                                  file("replay.jsonl")});
    ASSERT_EQ(replay.status, 0) << replay.err;
    std::string picture = read_text_file(file("window.pcx"));
    EXPECT_GT(picture.size(), 128u);
    EXPECT_TRUE(read_text_file(file("replay.pcx")) == picture) << "the final screens differ";
    std::string events = game_events(read_text_file(file("window.jsonl")));
    EXPECT_NE(events.find("\"event\":\"play_sound\""), std::string::npos) << events;
    EXPECT_EQ(game_events(read_text_file(file("replay.jsonl"))), events);
}

} // namespace
