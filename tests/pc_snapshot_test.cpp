// PC_SNAPSHOT: the whole program run in process on the headless PC, on
// its own stack, with the keys of the whole program's script (the
// intro, the title, the menus, three matches, the Main menu's Quit). The
// test answers the game's waits itself, as a virtual machine that mixes the
// audio output, and notes at each wait what the PC gave out since the
// last one: the trace's lines, the screen as shown, the samples mixed.
// Restored snapshots must give the same outputs as a run that never goes
// back.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_stack.h"
#include "i_clock.h"
#include "i_frame.h"
#include "i_key_input.h"
#include "i_mixer.h"
#include "i_quit.h"
#include "i_retrace.h"
#include "i_script.h"
#include "i_timer.h"
#include "kivo.h"
#include "pc_snapshot.h"
#include "test_pc.h"

namespace {

const int AUDIO_RATE = 44100;

// What the PC gave out from one wait of the game to the next.
struct Output {
    uint64_t retrace;
    uint64_t screen; // digest of the screen as shown, at every fourth retrace
    uint64_t sound;  // digest of the samples mixed while the game waited
    std::string trace;

    bool operator==(const Output &o) const
    {
        return retrace == o.retrace && screen == o.screen && sound == o.sound && trace == o.trace;
    }
};

void PrintTo(const Output &o, std::ostream *os)
{
    *os << "retrace " << o.retrace << " screen " << o.screen << " sound " << o.sound
        << " trace \"" << o.trace << "\"";
}

uint64_t digest(const void *data, size_t bytes, uint64_t h = 14695981039346656037ULL)
{
    const unsigned char *p = (const unsigned char *)data;
    for (size_t i = 0; i < bytes; i++)
        h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

// Words at a time, for the screen's 300 KB.
uint64_t digest_words(const unsigned char *data, size_t bytes)
{
    uint64_t h = 0x9E3779B97F4A7C15ULL;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        memcpy(&w, data + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 29;
    }
    return digest(data + i, bytes - i, h);
}

uint64_t screen_digest(void)
{
    const unsigned char *indices, *dac6;
    int w, h;
    video_shown_indices(&indices, &dac6);
    video_shown_size(&w, &h);
    return digest(dac6, 768, digest_words(indices, (size_t)w * h));
}

// The script's key bytes, applied at their retrace however often the
// PC passes it.
std::vector<ScriptCommand> keys;

void apply_keys(uint64_t retrace)
{
    auto at = std::lower_bound(keys.begin(), keys.end(), retrace,
                               [](const ScriptCommand &c, uint64_t r) { return c.retrace < r; });
    for (; at != keys.end() && at->retrace == retrace; ++at)
        keyboard_schedule_bytes(retrace, at->bytes.data(), (int)at->bytes.size());
}

uint64_t samples_due(uint64_t ns)
{
    return ns / 1000 * AUDIO_RATE / 1000000;
}

long trace_read = 0;

// Answers the waiting game's wait at once, as a virtual machine: time reaches
// what it waits for, and the audio output is mixed up to there. Notes what
// came out since the last wait.
Output answer_wait(void)
{
    Output o;
    o.retrace = I_RetraceCount();
    o.screen = o.retrace % 4 ? 0 : screen_digest();
    for (const std::string &line : test_pc_trace_since(trace_read))
        o.trace += line + "\n";
    trace_read = test_pc_trace_size();
    uint64_t now = timer_now_ns();
    uint64_t reached = std::max(now, game_stack_wait_target());
    std::vector<int16_t> samples(samples_due(reached) - samples_due(now));
    sound_mix(samples.data(), (int)samples.size());
    o.sound = digest(samples.data(), samples.size() * sizeof samples[0]);
    return o;
}

// The game from its start, with the script's keys, up to the first wait
// where a snapshot can be taken (the intro reads its file as it plays):
// every test starts from there.
int waits_without_snapshot = 0;

const Snapshot &game_start(void)
{
    static Snapshot start;
    static bool started = false;
    if (started)
        return start;
    started = true;
    test_pc_start();
    Script script = script_load(KIVO_FIXTURES_DIR "/whole_program/solo.txt");
    for (const ScriptCommand &c : script.commands)
        if (c.kind == SCRIPT_BYTES)
            keys.push_back(c);
    retrace_set_commands(apply_keys);
    game_stack_start(kivo_main);
    // The watchdog's quit must fail the test, not end the game in order.
    I_SetQuitHandler(test_pc_on_quit);
    while (game_stack_waiting() && !pc_snapshot_take(&start)) {
        waits_without_snapshot++;
        answer_wait();
        game_stack_resume(game_stack_wait_target());
    }
    return start;
}

// Runs the game from the snapshot for at most `waits` waits (or to its
// end).
std::vector<Output> run_from(const Snapshot &from, size_t waits)
{
    pc_snapshot_restore(&from);
    trace_read = test_pc_trace_size();
    std::vector<Output> outputs;
    while (game_stack_waiting() && outputs.size() < waits) {
        outputs.push_back(answer_wait());
        game_stack_resume(game_stack_wait_target());
    }
    return outputs;
}

const size_t WHOLE_RUN = SIZE_MAX;

// The run that never goes back, from the start to the program's end.
const std::vector<Output> &whole_run(void)
{
    static const std::vector<Output> outputs = run_from(game_start(), WHOLE_RUN);
    return outputs;
}

TEST(Snapshot, TheWholeRunReachesTheEndOfItsScript)
{
    const std::vector<Output> &run = whole_run();
    EXPECT_GT(waits_without_snapshot, 300) << "none while the intro plays from its file";
    ASSERT_FALSE(run.empty());
    EXPECT_FALSE(game_stack_waiting()) << "the game ends at the Main menu's Quit";
    EXPECT_EQ(0, game_stack_result());
    EXPECT_GE(run.back().retrace, 33177u) << "the Main menu's Quit is taken at 33177";
}

// Snapshots taken at pseudo-random waits, and restored at others: each
// restore goes back up to a few hundred waits, and the run goes on from
// there with the same keys. Whatever the PC gave out after a point it
// went back from is struck; what is left equals the run that never went back.
TEST(Snapshot, RestoresAtRandomWaitsGiveTheSameRun)
{
    const std::vector<Output> &reference = whole_run();
    pc_snapshot_restore(&game_start());
    trace_read = test_pc_trace_size();
    const int KEPT = 4;
    Snapshot kept[KEPT];
    size_t kept_at[KEPT] = {0};
    bool kept_taken[KEPT] = {false};
    uint32_t random = 12345;
    auto next_random = [&random]() {
        random = random * 1103515245u + 12345u;
        return (random >> 16) & 0x7FFF;
    };
    std::vector<Output> outputs;
    int restores = 0, went_back_retraces = 0;
    while (game_stack_waiting()) {
        ASSERT_LT(outputs.size(), 2 * reference.size()) << "the run goes back for ever";
        outputs.push_back(answer_wait());
        unsigned dice = next_random() % 1000;
        int slot = (int)(next_random() % KEPT);
        if (dice < 20 && pc_snapshot_take(&kept[slot])) {
            kept_at[slot] = outputs.size();
            kept_taken[slot] = true;
        } else if (dice < 24 && kept_taken[slot] && restores < 200) {
            uint64_t retrace = I_RetraceCount();
            pc_snapshot_restore(&kept[slot]);
            ASSERT_LE(I_RetraceCount(), retrace);
            went_back_retraces += (int)(retrace - I_RetraceCount());
            outputs.resize(kept_at[slot]);
            // Snapshots taken after this one are of a run that is gone.
            for (int k = 0; k < KEPT; k++)
                kept_taken[k] = kept_taken[k] && kept_at[k] < kept_at[slot];
            restores++;
        }
        game_stack_resume(game_stack_wait_target());
    }
    EXPECT_GT(restores, 50);
    EXPECT_GT(went_back_retraces, 5000) << "the restores went back over a part of the run";
    ASSERT_EQ(reference.size(), outputs.size());
    for (size_t i = 0; i < outputs.size(); i++)
        ASSERT_EQ(reference[i], outputs[i]) << "wait " << i;
}

// A snapshot in the middle of the first match, restored three times: the
// match goes on the same way each time, and as it went the first time.
TEST(Snapshot, AMidMatchSnapshotGoesOnTheSameWayEachTime)
{
    const std::vector<Output> &reference = whole_run();
    pc_snapshot_restore(&game_start());
    size_t waits = 0;
    while (game_stack_waiting() && !(system_match_underway() && I_RetraceCount() >= 900)) {
        answer_wait();
        game_stack_resume(game_stack_wait_target());
        waits++;
    }
    Snapshot mid_match;
    ASSERT_TRUE(pc_snapshot_take(&mid_match));
    const size_t SPAN = 400; // past the steering keys and the pause
    std::vector<Output> first = run_from(mid_match, SPAN);
    ASSERT_EQ(SPAN, first.size());
    std::vector<Output> expected(reference.begin() + waits, reference.begin() + waits + SPAN);
    EXPECT_EQ(expected, first);
    EXPECT_EQ(first, run_from(mid_match, SPAN));
    EXPECT_EQ(first, run_from(mid_match, SPAN));
    std::vector<uint64_t> screens;
    for (const Output &o : first)
        if (o.screen && (screens.empty() || o.screen != screens.back()))
            screens.push_back(o.screen);
    EXPECT_GT(screens.size(), 50u) << "the worms move";
}

} // namespace
