// The headless machine for tests that run game or platform code in-process.
//
// Including this header starts the machine once per test program, before the
// first test (a GoogleTest global environment): I_Init with --headless,
// --data set to the source tree's data folder, which becomes the current
// directory (use absolute paths for files a test writes), and --trace to a
// file of its own (test_machine_trace_since reads it). Time is virtual, so
// waits return at once.
//
// The program is not ended by the machine's quit requests (the 60-second
// headless watchdog): they are recorded in test_machine_quit_status instead.
//
// test_machine_key(code, down, after) schedules a key's bytes at a later
// retrace; test_machine_retraces(n) lets n retraces pass.
//
// test_machine_reset(mode) puts the machine back to a known state between
// tests: pending key bytes dropped, the key table all up, vector 9 back to the
// BIOS routine, the given video mode set (video memory cleared), the display
// shown and the DAC black.
#ifndef TEST_MACHINE_H
#define TEST_MACHINE_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "i_keyboard.h"
#include "i_key_input.h"
#include "i_system.h"
#include "i_timer.h"
#include "i_video.h"
#include "kscan.h"

inline int test_machine_quit_status = -1;
inline I_InterruptHandler test_machine_bios_keyboard = nullptr;

inline void test_machine_on_quit(int status)
{
    test_machine_quit_status = status;
}

// The machine's event trace, one JSON object a line; removed at exit.
inline std::string test_machine_trace_path(void)
{
    static const std::string path = "/tmp/kivo-test-trace-" + std::to_string(getpid()) + ".jsonl";
    return path;
}

inline void test_machine_remove_trace(void)
{
    unlink(test_machine_trace_path().c_str());
}

inline void test_machine_start(void)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    static char arg0[] = "kivo-test", arg1[] = "--headless", arg2[] = "--data",
                arg3[] = KIVO_DATA_DIR, arg4[] = "--trace";
    static std::string trace = test_machine_trace_path();
    char *argv[] = {arg0, arg1, arg2, arg3, arg4, &trace[0], nullptr};
    atexit(test_machine_remove_trace);
    I_Init(6, argv);
    I_SetQuitHandler(test_machine_on_quit);
    test_machine_bios_keyboard = I_GetVector(9);
}

inline void test_machine_reset(int mode = I_MODE_SVGA640)
{
    test_machine_start();
    I_FlushKeyBytes();
    I_SetVector(9, test_machine_bios_keyboard);
    memset((void *)keys, 0, sizeof keys);
    I_SetVideoMode(mode);
    I_SetDisplayOn(1);
    unsigned char black[768] = {0};
    I_SetDac(0, 256, black);
}

// Size of the trace so far: a mark for test_machine_trace_since.
inline long test_machine_trace_size(void)
{
    std::ifstream in(test_machine_trace_path(), std::ios::binary | std::ios::ate);
    return in ? (long)in.tellg() : 0;
}

// The trace lines written after the mark.
inline std::vector<std::string> test_machine_trace_since(long mark)
{
    std::vector<std::string> lines;
    std::ifstream in(test_machine_trace_path(), std::ios::binary);
    in.seekg(mark);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits n vertical retraces of virtual time.
inline void test_machine_retraces(int n)
{
    for (int i = 0; i < n; i++)
        I_WaitRetrace();
}

// Schedules the make (down != 0) or break bytes of key table code `code`
// (>= 128: behind 0xE0) to reach the keyboard routine `after` retraces from
// now (at least 1: the next retrace boundary).
inline void test_machine_key(int code, int down, int after = 1)
{
    unsigned char bytes[2];
    int n = keyboard_code_bytes(code, down, bytes);
    I_ScheduleKeyBytes(I_RetraceCount() + (after < 1 ? 1 : after), bytes, n);
}

struct TestMachineEnvironment : ::testing::Environment {
    void SetUp() override { test_machine_start(); }
};

inline ::testing::Environment *const test_machine_environment =
    ::testing::AddGlobalTestEnvironment(new TestMachineEnvironment);

#endif
