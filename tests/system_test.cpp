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
    for (const char *way : {"DISPLAY", "xvfb-run", "--headless"})
        EXPECT_NE(run.err.find(way), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}
