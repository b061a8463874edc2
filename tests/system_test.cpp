// The machine's start and end: the SDL backend on SDL's dummy drivers (no
// screen needed), quitting in order on SIGINT and SIGTERM, and the message
// when no display can be opened.
#include <signal.h>

#include <gtest/gtest.h>

#include "run_program.h"

static const std::vector<std::string> dummy_sdl = {"SDL_VIDEODRIVER=dummy",
                                                   "SDL_AUDIODRIVER=dummy"};

TEST(System, SignalsEndTheProgramThroughTheQuitHandler)
{
    for (int signo : {SIGTERM, SIGINT}) {
        RunningProgram p = start_program(KIVO_MACHINE_HOST, {}, dummy_sdl);
        ASSERT_GT(p.pid, 0);
        ASSERT_EQ(read_line(p), "ready\n");
        kill(p.pid, signo);
        std::string rest;
        int status = finish_program(p, &rest);
        EXPECT_EQ(status, 128 + signo);
        EXPECT_EQ(rest, "quit " + std::to_string(128 + signo) + "\n");
    }
}

TEST(System, WindowedMachineRunsScriptsInRealTime)
{
    std::string dir = make_temp_dir(), script = dir + "/s.txt", shot = dir + "/w.pcx";
    write_text_file(script, "3 press 30\n5 shot " + shot + "\n6 quit\n");
    ProgramRun run = run_program(KIVO_MACHINE_HOST, {"--script", script}, dummy_sdl);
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
    EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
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
    ProgramRun run = run_program(KIVO_MACHINE_HOST,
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
