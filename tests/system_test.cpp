// The PC's start and end: the SDL backend on SDL's dummy drivers (no
// screen needed), quitting in order on SIGINT and SIGTERM, and the message
// when no display can be opened.
#include <signal.h>
#include <string.h>

#include <gtest/gtest.h>

#include "run_program.h"

static const std::vector<std::string> dummy_sdl = {"SDL_VIDEODRIVER=dummy",
                                                   "SDL_AUDIODRIVER=dummy"};

// Every signal that asks the program to end does so in order, and a second
// one moments after the first does not cut that end short.
TEST(System, SignalsEndTheProgramThroughTheQuitHandler)
{
    for (int signo : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        for (int repeats : {1, 2}) {
            SCOPED_TRACE(std::to_string(signo) + " sent " + std::to_string(repeats) + " times");
            RunningProgram p = start_program(KIVO_PC_STAND_IN, {}, dummy_sdl);
            ASSERT_GT(p.pid, 0);
            ASSERT_EQ(read_line(p), "ready\n");
            for (int i = 0; i < repeats; i++)
                kill(p.pid, signo);
            std::string rest;
            int status = finish_program(p, &rest);
            EXPECT_EQ(status, 128 + signo);
            EXPECT_EQ(rest, "quit " + std::to_string(128 + signo) + "\n");
        }
    }
}

// A headless run ended by a hang-up still leaves a WAVE file whose header
// counts the samples written.
TEST(System, AHangUpLeavesACompleteWaveFile)
{
    std::string dir = make_temp_dir(), script = dir + "/s.txt", wav = dir + "/out.wav";
    write_text_file(script, "100000000 quit\n");  // no watchdog end meanwhile
    RunningProgram p = start_program(KIVO_PC_STAND_IN,
                                     {"--headless", "--script", script, "--wav-out", wav});
    ASSERT_GT(p.pid, 0);
    ASSERT_EQ(read_line(p), "ready\n");
    kill(p.pid, SIGHUP);
    std::string rest;
    EXPECT_EQ(finish_program(p, &rest), 128 + SIGHUP);
    std::string bytes = read_text_file(wav);
    ASSERT_GT(bytes.size(), 44u);
    uint32_t data_bytes;
    memcpy(&data_bytes, bytes.data() + 40, 4);
    EXPECT_EQ(data_bytes, bytes.size() - 44);
    unlink(script.c_str());
    unlink(wav.c_str());
    rmdir(dir.c_str());
}

// With its standard output closed (as in "kivo | head -1") the program goes
// on and ends in order.
TEST(System, AClosedStandardOutputDoesNotEndTheProgram)
{
    std::string dir = make_temp_dir(), script = dir + "/s.txt", trace = dir + "/trace.json";
    write_text_file(script, "5 quit\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = spawn_program(KIVO_PC_STAND_IN,
                              {"--headless", "--script", script, "--trace", trace}, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_program(pid), 0);
    std::string text = read_text_file(trace);
    EXPECT_NE(text.find("\"event\":\"exit\",\"status\":0}\n"), std::string::npos) << text;
    unlink(script.c_str());
    unlink(trace.c_str());
    rmdir(dir.c_str());
}

// A trace or WAVE file that cannot be written is said on stderr and ends
// the run with status 2.
TEST(System, OutputThatCannotBeWrittenEndsWithStatus2)
{
    for (const char *option : {"--trace", "--wav-out"}) {
        SCOPED_TRACE(option);
        ProgramRun run = run_program(KIVO_PC_STAND_IN, {"--headless", option, "/dev/full"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("/dev/full"), std::string::npos) << run.err;
    }
}

TEST(System, WindowedPcRunsScriptsInRealTime)
{
    std::string dir = make_temp_dir(), script = dir + "/s.txt", shot = dir + "/w.pcx";
    write_text_file(script, "3 press 30\n5 shot " + shot + "\n6 quit\n");
    ProgramRun run = run_program(KIVO_PC_STAND_IN, {"--script", script}, dummy_sdl);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ready\nbyte 3 1E\nquit 0\n");
    EXPECT_GT(read_text_file(shot).size(), 128u);
    unlink(script.c_str());
    unlink(shot.c_str());
    rmdir(dir.c_str());
}

TEST(System, WithoutADisplayOneLineNamesHeadless)
{
    ProgramRun run =
        run_kivo_env({}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    for (const char *way : {"DISPLAY", "xvfb-run", "--headless"})
        EXPECT_NE(run.err.find(way), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// A screenshot path of some 3,000 bytes (in folders that do not exist, so the
// shot fails) is traced whole, and its line stays one closed JSON object.
TEST(System, TraceLinesOfAnyLengthAreWhole)
{
    std::string dir = make_temp_dir(), script = dir + "/s.txt", trace = dir + "/trace.json";
    std::string shot = dir;
    for (int i = 0; i < 15; i++)
        shot += "/" + std::string(200, 'a' + i);
    shot += "/shot.pcx";
    write_text_file(script, "1 shot " + shot + "\n2 quit\n");
    ProgramRun run = run_program(KIVO_PC_STAND_IN,
                                 {"--headless", "--script", script, "--trace", trace});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string text = read_text_file(trace);
    EXPECT_NE(text.find("{\"retrace\":1,\"event\":\"screenshot\",\"file\":\"" + shot +
                        "\",\"ok\":false}\n"),
              std::string::npos)
        << text;
    unlink(script.c_str());
    unlink(trace.c_str());
    rmdir(dir.c_str());
}

// A value left out is not taken from the option that follows: "--record
// --no-config" would write a file named "--no-config", "--join --no-config"
// look for a machine of that name. The run ends before anything is written,
// naming the option that lacks its value.
TEST(System, AnOptionWhereAValueBelongsIsAnError)
{
    struct Case {
        std::vector<std::string> args;
        const char *lacking;
    } cases[] = {
        {{"--record", "--no-config"}, "--record"},
        {{"--join", "--no-config"}, "--join"},
        {{"--script", "--headless"}, "--script"},
        {{"--trace", "--version"}, "--trace"},
        {{"--wav-out", "--cpu", "486"}, "--wav-out"},
        {{"--data", "-h"}, "--data"},
        {{"--cpu", "--no-svga"}, "--cpu"},
        {{"--host", "--players", "--delay", "3"}, "--players"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Had the value been taken, this would still end the run before
        // any file is written.
        args.push_back("--frobnicate");
        ProgramRun run = run_program(KIVO_PC_STAND_IN, args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(std::string("option ") + c.lacking + " needs a value"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("kivo --help"), std::string::npos) << run.err;
    }
}
