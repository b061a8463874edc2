// The headless PC for tests that run game or platform code in-process.
//
// Including this header starts the PC once per test program, before the
// first test (a GoogleTest global environment): I_Init with --headless,
// --data set to the source tree's data folder, which becomes the current
// directory (use absolute paths for files a test writes), and --trace to a
// file of its own (test_pc_trace_since reads it). Time is virtual, so
// waits return at once.
//
// Each test may use TEST_PC_SECONDS of virtual time. A test still
// running after that (a loop waiting for a key that never comes) is ended
// by the PC's watchdog: the test program fails at once with a message
// naming the test and the calls it was waiting in. The PC does not
// catch signals, so a test program can be interrupted as usual.
//
// test_pc_key(code, down, after) schedules a key's bytes at a later
// retrace; test_pc_retraces(n) lets n retraces pass.
//
// test_pc_reset(mode) puts the PC back to a known state between
// tests: pending key bytes dropped, the key table all up, vector 9 back to the
// BIOS routine, the given video mode set (video memory cleared), the display
// shown and the DAC black.
#ifndef TEST_PC_H
#define TEST_PC_H

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "i_keyboard.h"
#include "i_headless.h"
#include "i_key_input.h"
#include "i_system.h"
#include "i_timer.h"
#include "i_video.h"
#include "kscan.h"
#include "pc_testing.h"

// The PC's event trace, one JSON object a line; removed at exit.
inline std::string test_pc_trace_path(void)
{
    static const std::string path = "/tmp/kivo-test-trace-" + std::to_string(getpid()) + ".jsonl";
    return path;
}

inline void test_pc_remove_trace(void)
{
    unlink(test_pc_trace_path().c_str());
}

// Half an hour: the longest play in a test (a picture file's longest frame
// delay) takes a quarter of an hour.
inline const unsigned TEST_PC_SECONDS = 1800;
inline I_InterruptHandler test_pc_bios_keyboard = nullptr;

// Prints the calls the program is in, innermost first, with their names
// where the program exports them.
inline void test_pc_print_calls(void)
{
    void *frames[64];
    int n = backtrace(frames, 64);
    for (int i = 0; i < n; i++) {
        Dl_info info;
        const char *name = dladdr(frames[i], &info) && info.dli_sname ? info.dli_sname : nullptr;
        int status = 1;
        char *readable = name ? abi::__cxa_demangle(name, nullptr, nullptr, &status) : nullptr;
        fprintf(stderr, "  %s\n", readable ? readable : name ? name : "(a function of its own file)");
        free(readable);
    }
}

// The watchdog's quit request: the test waited too long.
inline void test_pc_on_quit(int)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    fprintf(stderr, "test PC: %s.%s still waits after %u seconds of virtual time; waiting in:\n",
            test ? test->test_suite_name() : "(no test)", test ? test->name() : "", TEST_PC_SECONDS);
    test_pc_print_calls();
    exit(1);
}

inline void test_pc_start(void)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    static char arg0[] = "kivo-test", arg1[] = "--headless", arg2[] = "--data",
                arg3[] = KIVO_DATA_DIR, arg4[] = "--trace";
    static std::string trace = test_pc_trace_path();
    char *argv[] = {arg0, arg1, arg2, arg3, arg4, &trace[0], nullptr};
    atexit(test_pc_remove_trace);
    headless_watchdog_limit(TEST_PC_SECONDS);
    I_Init(6, argv);
    I_SetQuitHandler(test_pc_on_quit);
    test_pc_bios_keyboard = I_GetVector(9);
}

inline void test_pc_reset(int mode = I_MODE_SVGA640)
{
    test_pc_start();
    keyboard_flush_bytes();
    I_SetVector(9, test_pc_bios_keyboard);
    memset((void *)keys, 0, sizeof keys);
    I_SetVideoMode(mode);
    I_SetDisplayOn(1);
    unsigned char black[768] = {0};
    I_SetDac(0, 256, black);
}

// Size of the trace so far: a mark for test_pc_trace_since.
inline long test_pc_trace_size(void)
{
    std::ifstream in(test_pc_trace_path(), std::ios::binary | std::ios::ate);
    return in ? (long)in.tellg() : 0;
}

// The trace lines written after the mark.
inline std::vector<std::string> test_pc_trace_since(long mark)
{
    std::vector<std::string> lines;
    std::ifstream in(test_pc_trace_path(), std::ios::binary);
    in.seekg(mark);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits n vertical retraces of virtual time.
inline void test_pc_retraces(int n)
{
    for (int i = 0; i < n; i++)
        I_WaitRetrace();
}

// Schedules the make (down != 0) or break bytes of key table code `code`
// (>= 128: behind 0xE0) to reach the keyboard routine `after` retraces from
// now (at least 1: the next retrace boundary).
inline void test_pc_key(int code, int down, int after = 1)
{
    unsigned char bytes[2];
    int n = keyboard_code_bytes(code, down, bytes);
    keyboard_schedule_bytes(I_RetraceCount() + (after < 1 ? 1 : after), bytes, n);
}

struct TestPcEnvironment : ::testing::Environment {
    void SetUp() override { test_pc_start(); }
};

inline ::testing::Environment *const test_pc_environment =
    ::testing::AddGlobalTestEnvironment(new TestPcEnvironment);

// Gives every test its own span of virtual time before the watchdog.
struct TestPcWatchdog : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        headless_watchdog_restart(I_MicrosNow() * 1000);
    }
};

inline const bool test_pc_watchdog_listening =
    (::testing::UnitTest::GetInstance()->listeners().Append(new TestPcWatchdog), true);

#endif
