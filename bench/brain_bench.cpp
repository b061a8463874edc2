// The decisions of six computer worms in one frame, on the screens of a
// six-worm round in play: the field as it is after a number of frames of
// six strength-3 worms, each worm deciding from its own head. The goal is
// under 200 microseconds for all six, in every frame: each decision checks
// a bounded number of head positions, and the busiest frame is one where
// every worm spends all of them: an open field at full speed, where every
// plan lives to the end of the look-ahead (BM_SixDecisionsAtFullSpeed).
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "bench_pc.h"
#include "brain.h"
#include "gkit.h"
#include "i_system.h"
#include "kivo.h"

namespace {

// Six strength-3 worms on an empty field, spread by a fixed generator and
// headed for the centre, played `frames` frames on (fewer if the round ends).
void play_six_worms(int frames, int strength, float speed)
{
    drwfillbox(SET, 60, 0, 0, 639, 479);
    drwfillbox(SET, 7, 10, 10, 551, 470);
    memset(player, 0, sizeof player);
    def_keys();
    game_settings = optionstype{0, 1, 1, 1};
    players = 6;
    init_vars();
    uint32_t seed = 7;
    for (int i = 0; i < 6; i++) {
        playertype *p = &player[i];
        seed = seed * 1103515245u + 12345u;
        p->xpos = (seed >> 16) % 516 + 34;
        seed = seed * 1103515245u + 12345u;
        p->ypos = (seed >> 16) % 412 + 34;
        p->angle = atan2(p->ypos - 240.0, 280.0 - p->xpos) * 180.0 / M_PI;
        if (p->angle < 0) p->angle += 360.0;
        p->in_game = p->alive = 1;
        p->computer_strength = (short)strength;
        p->lastx = p->lastx_2 = p->lastx_3 = p->lastx_4 = (short)p->xpos;
        p->lasty = p->lasty_2 = p->lasty_3 = p->lasty_4 = (short)p->ypos;
        brain_forget(i);
    }
    round_over = 0;
    play_vel = speed;
    for (int n = 0; n < frames && !round_over; n++) UpdateScreen();
}

brain_view view_of(const playertype *p, const std::vector<unsigned char> &screen)
{
    brain_view v;
    v.screen = v.before = screen.data();
    v.width = 640;
    v.height = 480;
    v.xpos = p->xpos;
    v.ypos = p->ypos;
    v.angle = p->angle;
    const short xs[4] = {p->lastx, p->lastx_2, p->lastx_3, p->lastx_4};
    const short ys[4] = {p->lasty, p->lasty_2, p->lasty_3, p->lasty_4};
    for (int k = 0; k < 4; k++) {
        v.lastx[k] = xs[k];
        v.lasty[k] = ys[k];
    }
    v.speed = play_vel;
    return v;
}

// The decisions of the worms alive after `frames` frames at `speed`, each
// frame on a screen of a new number, as in play.
void time_decisions(benchmark::State &state, int frames, float speed)
{
    start_bench_pc();
    play_six_worms(frames, BRAIN_STRONGEST, speed);
    std::vector<unsigned char> screen(640 * 480);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) screen[y * 640 + x] = (unsigned char)getpoint(x, y);
    std::vector<brain_view> views;
    for (int i = 0; i < 6; i++)
        if (player[i].alive) views.push_back(view_of(&player[i], screen));
    state.counters["worms"] = (double)views.size();
    // Every frame shows a new screen, as in play: the worms map it anew.
    unsigned frame = 0;
    for (auto _ : state) {
        frame++;
        for (size_t i = 0; i < views.size(); i++) {
            views[i].screen_number = frame;
            benchmark::DoNotOptimize(brain_decide((int)i, BRAIN_STRONGEST, &views[i]));
        }
    }
}
// Argument: frames played before the decisions are timed, at normal speed.
void BM_SixDecisions(benchmark::State &state)
{
    time_decisions(state, (int)state.range(0), 0.55f);
}
BENCHMARK(BM_SixDecisions)->Arg(1)->Arg(300)->Arg(900)->Arg(1500)->Unit(benchmark::kMicrosecond);

// Ten frames into a round at the highest speed the worms reach.
void BM_SixDecisionsAtFullSpeed(benchmark::State &state)
{
    time_decisions(state, 10, 1.0f);
}
BENCHMARK(BM_SixDecisionsAtFullSpeed)->Unit(benchmark::kMicrosecond);

}  // namespace
