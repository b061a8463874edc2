// One frame of a six-worm round: UpdateScreen with all six worms moving a
// pixel and plotting their head crosses (the gap timer running as in play).
#include <benchmark/benchmark.h>
#include <string.h>

#include "bench_pc.h"
#include "gkit.h"
#include "i_system.h"
#include "i_video.h"
#include "kivo.h"

namespace {

// Six worms on parallel rows at the left of an empty field, heading right
// at one pixel a frame.
void start_round(void)
{
    drwfillbox(SET, 60, 0, 0, 639, 479);
    drwfillbox(SET, 7, 10, 10, 551, 470);
    memset(player, 0, sizeof player);
    def_keys();
    players = players_left = 6;
    play_vel = 1.0f;
    round_over = 0;
    for (int i = 0; i < 6; i++) {
        playertype *p = &player[i];
        p->in_game = p->alive = 1;
        p->xpos = 20.5;
        p->ypos = 50.5 + 70 * i;
        p->angle = 0.0;
        p->lastx = p->lastx_2 = p->lastx_3 = p->lastx_4 = 20;
        p->lasty = p->lasty_2 = p->lasty_3 = p->lasty_4 = (short)(50 + 70 * i);
        p->keyl = 30;
        p->keyr = 31;
    }
}

void BM_UpdateScreenSixWorms(benchmark::State &state)
{
    start_bench_pc();
    start_round();
    int frames = 0;
    for (auto _ : state) {
        UpdateScreen();
        if (++frames == 500) {  // the worms near the right edge: start again
            state.PauseTiming();
            if (players_left != 6) state.SkipWithError("a worm died");
            start_round();
            frames = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_UpdateScreenSixWorms);

}  // namespace
