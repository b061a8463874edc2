// The snapshot of the whole PC: its size and the time to take and to
// restore one, in the first match of the whole program's script (three
// worms) and in its third (computer worms); and what running the game on
// a stack of its own costs a headless run of that script, against the game
// on the program's stack. A program of its own that prints a table.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "game_heap.h"
#include "game_stack.h"
#include "i_clock.h"
#include "i_frame.h"
#include "i_mixer.h"
#include "i_quit.h"
#include "i_system.h"
#include "i_timer.h"
#include "kivo.h"
#include "pc_snapshot.h"

extern unsigned char game_data_start[], game_data_end[], game_bss_start[], game_bss_end[];

namespace {

const char SCRIPT[] = KIVO_FIXTURES_DIR "/whole_program/solo.txt";
const int ROUNDS = 3;
const int TIMES = 2000;

void start_pc(void)
{
    static char arg0[] = "kivo-bench", arg1[] = "--headless", arg2[] = "--data",
                arg3[] = KIVO_DATA_DIR, arg4[] = "--no-config", arg5[] = "--script";
    static std::string script = SCRIPT;
    char *argv[] = {arg0, arg1, arg2, arg3, arg4, arg5, &script[0], nullptr};
    I_Init(7, argv);
}

double cpu_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double wall_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Retraces a second of processor time for the whole script, the game on its
// own stack or on the program's; run in a child, which starts afresh.
double retraces_per_second(bool own_stack)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        start_pc();
        double from = cpu_seconds();
        if (own_stack)
            I_RunGame(kivo_main);
        else
            kivo_main();
        double pace = I_RetraceCount() / (cpu_seconds() - from);
        if (write(fds[1], &pace, sizeof pace) != sizeof pace)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double pace = 0;
    if (read(fds[0], &pace, sizeof pace) != sizeof pace)
        pace = 0;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return pace;
}

// The game on its stack, its waits answered through the backend, up to the first
// retrace at or after `retrace` with a match underway.
void run_to_match(uint64_t retrace)
{
    while (game_stack_waiting() && !(system_match_underway() && I_RetraceCount() >= retrace))
        game_stack_resume(timer_machine_wait(game_stack_wait_target()));
}

struct Spread {
    double median, p99;
};

Spread spread(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

size_t region_bytes(void (*region)(void **, size_t *))
{
    void *at;
    size_t bytes;
    region(&at, &bytes);
    return bytes;
}

void measure_snapshot(const char *when)
{
    Snapshot snapshot;
    if (!pc_snapshot_take(&snapshot)) {
        printf("%s: no snapshot could be taken\n", when);
        return;
    }
    std::vector<double> take, restore;
    for (int i = 0; i < TIMES; i++) {
        double t0 = wall_us();
        pc_snapshot_take(&snapshot);
        double t1 = wall_us();
        pc_snapshot_restore(&snapshot);
        double t2 = wall_us();
        take.push_back(t1 - t0);
        restore.push_back(t2 - t1);
    }
    Spread t = spread(take), r = spread(restore);
    size_t globals = (size_t)(game_data_end - game_data_start) + (size_t)(game_bss_end - game_bss_start);
    printf("%s (retrace %llu)\n", when, (unsigned long long)I_RetraceCount());
    printf("  snapshot: %zu bytes: the game's globals %zu, heap %zu, stack %zu, video card %zu, "
           "sound stream %zu\n",
           snapshot.bytes.size(), globals, region_bytes(game_heap_used), region_bytes(game_stack_used),
           region_bytes(video_state), region_bytes(sound_stream));
    printf("  take:    median %6.1f us, p99 %6.1f us\n", t.median, t.p99);
    printf("  restore: median %6.1f us, p99 %6.1f us\n", r.median, r.p99);
}

} // namespace

int main()
{
    double direct = 0, own = 0;
    for (int i = 0; i < ROUNDS; i++) {
        direct = std::max(direct, retraces_per_second(false));
        own = std::max(own, retraces_per_second(true));
    }
    int null = open("/dev/null", O_WRONLY);
    int out = dup(1);
    dup2(null, 1);
    start_pc();
    game_stack_start(kivo_main);
    run_to_match(1000);
    fflush(stdout);
    dup2(out, 1);
    measure_snapshot("first match, three worms");
    fflush(stdout);
    dup2(null, 1);
    run_to_match(6000);
    fflush(stdout);
    dup2(out, 1);
    measure_snapshot("third match, computer worms");
    printf("whole script headless, retraces a second of processor time (best of %d):\n", ROUNDS);
    printf("  game on the program's stack %8.0f\n", direct);
    printf("  game on its own stack       %8.0f (%+.1f %%, %.2f us a retrace)\n", own,
           100 * (own - direct) / direct, 1e6 / own - 1e6 / direct);
    fflush(stdout);
    _exit(0);
}
