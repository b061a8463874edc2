// --script: keys, raw bytes, screenshots and quit at retrace numbers, the
// faults of malformed lines, and the headless watchdog. Run in the PC's
// stand-in (kivo_pc_stand_in), a program that reports every keyboard byte it
// receives.
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_program.h"

struct Script : ::testing::Test {
    std::string dir = make_temp_dir();
    std::string script = dir + "/keys.txt";

    ProgramRun run_script(const std::string &text, std::vector<std::string> more = {})
    {
        write_text_file(script, text);
        std::vector<std::string> args = {"--headless", "--script", script};
        args.insert(args.end(), more.begin(), more.end());
        return run_program(KIVO_PC_STAND_IN, args);
    }
    void TearDown() override
    {
        unlink(script.c_str());
        rmdir(dir.c_str());
    }
};

TEST_F(Script, CommandsRunInRetraceOrderThenFileOrder)
{
    ProgramRun run = run_script("# keys for the stand-in\n"
                                "5 press 30      # A down\n"
                                "\n"
                                "5 release 30\n"
                                "3 press 200\n"
                                "7 bytes e0 0x4B ff\n"
                                "3 release 200\n"
                                "9 quit\n"
                                "0 press 1\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ready\n"
                       "byte 1 01\n"
                       "byte 3 E0\n"
                       "byte 3 48\n"
                       "byte 3 E0\n"
                       "byte 3 C8\n"
                       "byte 5 1E\n"
                       "byte 5 9E\n"
                       "byte 7 E0\n"
                       "byte 7 4B\n"
                       "byte 7 FF\n"
                       "quit 0\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(Script, MalformedLinesEndTheRunWithFileLineAndFault)
{
    struct Case {
        const char *line;
        const char *fault;
    } cases[] = {
        {"x press 30", "'x' is not a retrace number"},
        {"-4 press 30", "'-4' is not a retrace number"},
        {"12", "command missing"},
        {"12 jump", "unknown command 'jump'"},
        {"12 press", "press needs a key code"},
        {"12 press 256", "'256' is not a key code 0..255"},
        {"12 release A", "'A' is not a key code 0..255"},
        {"12 press 30 31", "unexpected '31'"},
        {"12 bytes", "bytes needs at least one hex byte"},
        {"12 bytes e0 100", "'100' is not a hex byte"},
        {"12 bytes zz", "'zz' is not a hex byte"},
        {"12 shot", "shot needs a file name"},
        {"12 shot screen.bmp", "must end in .pcx or .png"},
        {"12 quit now", "unexpected 'now'"},
        {"12 cpu 486", "cpu is a PC setting and belongs at retrace 0"},
        {"0 bios-ticks 1573040", "bios-ticks needs a whole number 0..1573039"},
        {"0 video-memory", "video-memory needs a whole number"},
        {"0 no-audio please", "unexpected 'please'"},
    };
    for (const Case &c : cases) {
        ProgramRun run = run_script(std::string("1 press 2\n# fine so far\n") + c.line + "\n");
        EXPECT_EQ(run.status, 2) << c.line;
        EXPECT_EQ(run.out, "") << c.line; // nothing ran
        EXPECT_NE(run.err.find(script + ":3: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.fault), std::string::npos) << c.line << " -> " << run.err;
    }
}

TEST_F(Script, MissingScriptIsAnError)
{
    ProgramRun run = run_program(KIVO_PC_STAND_IN, {"--headless", "--script", dir + "/none"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot read script"), std::string::npos) << run.err;
}

// Retrace numbers up to a year at 70 retraces a second are taken; beyond
// that no session goes, and a replay would run on for days.
TEST_F(Script, RetracesNoSessionReachesAreRefusedWithFileAndLine)
{
    struct Case {
        const char *retrace;
        int status;
    } cases[] = {
        {"2213568000", 0},
        {"2213568001", 2},
        {"1099511627776", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.retrace);
        ProgramRun run = run_script(std::string("1 quit\n") + c.retrace + " press 30\n");
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 2) {
            EXPECT_NE(run.err.find(script + ":2: '" + c.retrace + "' is beyond"),
                      std::string::npos)
                << run.err;
        }
    }
}

// A script longer than any recording could be is refused before it fills
// the memory: a device that never ends and a file of that size.
TEST_F(Script, AScriptBeyond64MBIsRefused)
{
    std::string big = dir + "/big.txt";
    write_text_file(big, "1 quit\n");
    ASSERT_EQ(truncate(big.c_str(), (64 << 20) + 1), 0);  // sparse: no disk used
    for (const std::string &path : {std::string("/dev/zero"), big}) {
        SCOPED_TRACE(path);
        ProgramRun run = run_program(KIVO_PC_STAND_IN, {"--headless", "--script", path});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("script " + path + " is longer than 64 MB"), std::string::npos)
            << run.err;
    }
    unlink(big.c_str());
}

TEST_F(Script, WatchdogEnds60VirtualSecondsAfterTheLastCommand)
{
    std::string trace = dir + "/trace.json";
    // The stand-in runs at 60 retraces a second: the run ends on the first
    // retrace more than 60 s after retrace 100.
    ProgramRun run = run_script("100 press 57\n", {"--trace", trace});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ready\nbyte 100 39\nquit 0\n");
    EXPECT_NE(run.err.find("60"), std::string::npos);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    std::string lines = read_text_file(trace);
    EXPECT_NE(lines.find("{\"retrace\":3701,\"event\":\"quit\",\"reason\":\"watchdog\"}"),
              std::string::npos)
        << lines;
    unlink(trace.c_str());
}

TEST_F(Script, WatchdogWithoutScriptCountsFromTheStart)
{
    ProgramRun run = run_program(KIVO_PC_STAND_IN, {"--headless"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ready\nquit 0\n");
    EXPECT_NE(run.err.find("60"), std::string::npos);
}

TEST_F(Script, RelativeShotPathsAreTakenFromWhereTheProgramStarted)
{
    // The PC changes into the data folder; the shot must still land in
    // the directory the program was started from.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string name = "kivo-relative-shot-" + std::to_string(getpid()) + ".pcx";
    ProgramRun run = run_script("1 shot " + name + "\n2 quit\n");
    EXPECT_EQ(run.status, 0) << run.err;
    std::string path = std::string(cwd) + "/" + name;
    EXPECT_GT(read_text_file(path).size(), 128u);
    unlink(path.c_str());
}
