// The program run end to end in the headless machine, as a subprocess.
#include <gtest/gtest.h>

#include "run_program.h"

static const char FAREWELL[] = "Thanks for playing KIVO\n\n";

TEST(KivoProgram, AcceptsA386OrBetterAndSaysFarewell)
{
    ProgramRun run = run_kivo({"--headless", "--cpu", "486"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("You've got a 486 of some sort, that's ok...\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(FAREWELL), std::string::npos) << run.out;
}

TEST(KivoProgram, RefusesAProcessorBelowA386)
{
    ProgramRun run = run_kivo({"--headless", "--cpu", "286"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "HA-HA...only a 286, you need at least a 386 to play\n");
}

TEST(KivoProgram, BadLauncherOptionsEndWithStatus2)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--headless", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--headless", "--cpu"}, "--cpu needs a value"},
        {{"--headless", "--cpu", "fast"}, "--cpu needs a whole number"},
        {{"--headless", "--video-memory", "-1"}, "--video-memory needs a size"},
        {{"--headless", "--data", "/nonexistent/kivo-data"}, "data folder"},
        {{"--wav-out", "/tmp/x.wav"}, "--wav-out works only with --headless"},
    };
    for (const Case &c : cases) {
        ProgramRun run = run_kivo(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(KivoProgram, HelpListsTheOptions)
{
    ProgramRun run = run_kivo({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char *option : {"--data", "--headless", "--script", "--trace", "--wav-out",
                               "--cpu", "--video-memory", "--no-svga", "--no-vga"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}
