// The arena: computer worms play many headless rounds against each other and
// against a worm that always goes straight, at every speed setting, and the
// results are printed per strength: win rates, mean round lengths for two
// and for six computer worms, and the time a frame of six computer worms
// takes (the frame update with all six decisions; processor time). Rounds
// run on the match engine's own frame update, on an empty field with the
// start positions spread by the arena's own generator.
//
//     build-test/bench/arena [rounds per pairing, default 40] [--speed slow|normal|frantic]
//                       [--pair A-B | --six S] [--lost-shots DIR]
//
// --speed plays one speed only; --pair plays only the rounds of strength A
// against strength B (0 the straight worm) and prints A's win rate; --six
// plays only the rounds of six worms of strength S;
// --lost-shots writes a picture of the field at the end of each round that
// A loses (DIR/SPEED-A-B-ROUND.png), to see how it lost.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <time.h>

#include <algorithm>
#include <vector>

#include "bench_pc.h"
#include "brain.h"
#include "gkit.h"
#include "i_image.h"
#include "i_system.h"
#include "kivo.h"

namespace {

// A round that outlasts this many frames counts as unbounded; the field
// fills long before.
const int FRAME_LIMIT = 200000;
const char *const SPEED_NAMES[3] = {"slow", "normal", "frantic"};

// Where pictures of lost rounds go; none when null.
const char *lost_shots_dir = nullptr;

uint32_t arena_random = 1;

int next_random(void)
{
    arena_random = arena_random * 1103515245u + 12345u;
    return (int)((arena_random >> 16) & 0x7FFF);
}

// Processor time of this thread: the machine is shared, and time spent
// waiting for a core is not the decisions' own.
double cpu_us(void)
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

struct RoundResult {
    int winner;  // worm number of the survivor
    int frames;
    double decision_us;   // mean time per frame of the frame update
    std::vector<double> frame_us; // each frame's
};

// One round with the given worms (strength per worm, 0 for a worm that
// goes straight; -1 for a worm not in the round).
RoundResult play_round(const int *strength, int speed)
{
    drwfillbox(SET, 60, 0, 0, 639, 479);
    drwfillbox(SET, 7, 10, 10, 551, 470);
    memset(player, 0, sizeof player);
    def_keys();
    game_settings = optionstype{0, 1, 1, (short)speed};
    players = 0;
    for (int i = 0; i < 6; i++) players += strength[i] >= 0;
    init_vars();
    // The gap timer and the speed-up count carry over from round to round
    // in a run of the game; here every round starts as a run's first does,
    // so that a pairing's rounds do not depend on the pairings before.
    inhole = 0;
    lcount = 1;
    hole_size_cycle = 1;
    speed_hole_count = 0;
    for (int i = 0; i < 6; i++) {
        playertype *p = &player[i];
        p->xpos = next_random() % 516 + 34;
        p->ypos = next_random() % 412 + 34;
        if (strength[i] < 0) continue;
        // Toward the field's centre, as the game starts its worms.
        p->angle = atan2(p->ypos - 240.0, 280.0 - p->xpos) * 180.0 / M_PI;
        if (p->angle < 0) p->angle += 360.0;
        p->in_game = p->alive = 1;
        p->computer_strength = (short)strength[i];
        p->lastx = p->lastx_2 = p->lastx_3 = p->lastx_4 = (short)p->xpos;
        p->lasty = p->lasty_2 = p->lasty_3 = p->lasty_4 = (short)p->ypos;
        brain_forget(i);
    }
    round_over = 0;
    RoundResult r = {-1, 0, 0.0, {}};
    double total = 0;
    while (!round_over && r.frames < FRAME_LIMIT) {
        double t0 = cpu_us();
        UpdateScreen();
        double us = cpu_us() - t0;
        total += us;
        r.frame_us.push_back(us);
        r.frames++;
    }
    for (int i = 0; i < 6; i++)
        if (player[i].in_game && player[i].alive) r.winner = i;
    r.decision_us = total / r.frames;
    return r;
}

// The field as a picture: free space dark, gaps a little lighter, walls
// white, each worm in a colour of its own.
void write_field_picture(const char *path)
{
    std::vector<uint32_t> argb(640 * 480);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            int colour = getpoint(x, y);
            uint32_t c = 0xFFFFFFFFu;
            if (colour == 7) c = 0xFF202020u;
            if (colour == 1) c = 0xFF505050u;
            static const uint32_t worms[6] = {0xFFFF4040u, 0xFF40FF40u, 0xFF4080FFu,
                                              0xFFFFFF40u, 0xFFFF40FFu, 0xFF40FFFFu};
            for (int i = 0; i < 6; i++)
                if (colour == player[i].color) c = worms[i];
            argb[y * 640 + x] = c;
        }
    if (!image_write_png(path, 640, 480, argb.data()))
        fprintf(stderr, "arena: cannot write %s\n", path);
}

struct Tally {
    int rounds = 0, wins = 0, unbounded = 0;
    double frames = 0;
};

// Rounds of worm a against worm b, each on worm 0 half of the time (the
// lower worm number moves first in a frame). Wins counted for a.
Tally duel(int a, int b, int speed, int rounds)
{
    // Each pairing starts from the same generator, so that one pairing can
    // be played again on its own.
    arena_random = (uint32_t)(1 + 1000 * speed + 10 * a + b);
    Tally t;
    for (int n = 0; n < rounds; n++) {
        int strength[6] = {-1, -1, -1, -1, -1, -1};
        int a_at = n % 2;
        strength[a_at] = a;
        strength[1 - a_at] = b;
        RoundResult r = play_round(strength, speed);
        t.rounds++;
        t.wins += r.winner == a_at;
        t.unbounded += r.frames >= FRAME_LIMIT;
        t.frames += r.frames;
        if (lost_shots_dir && r.winner != a_at) {
            char path[1024];
            snprintf(path, sizeof path, "%s/%s-%d-%d-%d.png", lost_shots_dir, SPEED_NAMES[speed],
                     a, b, n);
            write_field_picture(path);
        }
    }
    return t;
}

struct Crowd {
    double mean_frames = 0;
    int unbounded = 0;
    double mean_frame_us = 0, p99_us = 0, slowest_us = 0;
};

Crowd crowd(int strength_all, int speed, int rounds)
{
    Crowd c;
    arena_random = (uint32_t)(7 + 1000 * speed + 100 * strength_all);
    std::vector<double> frame_us;
    double total_us = 0;
    for (int n = 0; n < rounds; n++) {
        int strength[6];
        for (int &s : strength) s = strength_all;
        RoundResult r = play_round(strength, speed);
        c.mean_frames += r.frames;
        total_us += r.decision_us * r.frames;
        frame_us.insert(frame_us.end(), r.frame_us.begin(), r.frame_us.end());
        c.unbounded += r.frames >= FRAME_LIMIT;
    }
    std::sort(frame_us.begin(), frame_us.end());
    c.mean_frame_us = total_us / frame_us.size();
    c.p99_us = frame_us[frame_us.size() * 99 / 100];
    c.slowest_us = frame_us.back();
    c.mean_frames /= rounds;
    return c;
}

double percent(const Tally &t)
{
    return 100.0 * t.wins / t.rounds;
}

const char USAGE[] =
    "usage: arena [rounds per pairing, at least 1] [--speed slow|normal|frantic]\n"
    "             [--pair A-B | --six S] [--lost-shots DIR]   (A and B strengths 0..3, 0 the\n"
    "             straight worm; S 1..3)\n";

struct Options {
    int rounds = 40;
    int speed = -1;       // all speeds
    int pair[2] = {-1, -1}; // all pairings
    int six = 0;            // strength of the six-worm rounds to play alone; 0 all
};

int speed_named(const char *name)
{
    for (int speed = 0; speed < 3; speed++)
        if (strcmp(name, SPEED_NAMES[speed]) == 0) return speed;
    return -1;
}

// Reads the command line into `o`; 0 when it is not understood.
int read_options(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(arg, "--speed") == 0 && value) {
            o->speed = speed_named(value);
            if (o->speed < 0) return 0;
            i++;
        } else if (strcmp(arg, "--pair") == 0 && value) {
            char rest;
            if (sscanf(value, "%d-%d%c", &o->pair[0], &o->pair[1], &rest) != 2) return 0;
            if (o->pair[0] < 0 || o->pair[0] > BRAIN_STRONGEST || o->pair[1] < 0 ||
                o->pair[1] > BRAIN_STRONGEST)
                return 0;
            i++;
        } else if (strcmp(arg, "--six") == 0 && value) {
            o->six = atoi(value);
            if (o->six < BRAIN_WEAKEST || o->six > BRAIN_STRONGEST) return 0;
            i++;
        } else if (strcmp(arg, "--lost-shots") == 0 && value) {
            lost_shots_dir = value;
            i++;
        } else if (arg[0] != '-') {
            o->rounds = atoi(arg);
            if (o->rounds < 1) return 0;
        } else {
            return 0;
        }
    }
    return 1;
}

// The whole table for one speed; returns the rounds without an end.
int play_table(int speed, int rounds)
{
    int unbounded = 0;
    printf("\nspeed %s\n", SPEED_NAMES[speed]);
    printf("strength | vs straight | vs 1   | vs 2   | vs 3   | frames, 2 worms | frames, 6 worms "
           "| 6 worms: us/frame mean, 99%%, slowest\n");
    for (int s = BRAIN_WEAKEST; s <= BRAIN_STRONGEST; s++) {
        Tally straight = duel(s, 0, speed, rounds);
        printf("%8d | %10.1f%% |", s, percent(straight));
        unbounded += straight.unbounded;
        for (int other = BRAIN_WEAKEST; other <= BRAIN_STRONGEST; other++) {
            if (other == s) {
                printf("   -    |");
                continue;
            }
            Tally t = duel(s, other, speed, rounds);
            unbounded += t.unbounded;
            printf(" %5.1f%% |", percent(t));
        }
        Tally pair = duel(s, s, speed, rounds);
        Crowd six = crowd(s, speed, rounds);
        unbounded += pair.unbounded + six.unbounded;
        printf(" %15.0f | %15.0f | %8.1f %8.1f %8.1f\n", pair.frames / pair.rounds, six.mean_frames,
               six.mean_frame_us, six.p99_us, six.slowest_us);
        fflush(stdout);
    }
    return unbounded;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!read_options(argc, argv, &o)) {
        fputs(USAGE, stderr);
        return 2;
    }
    start_bench_pc();
    int unbounded = 0;
    printf("%d rounds per pairing; a round is over when one worm is left.\n", o.rounds);
    for (int speed = 0; speed < 3; speed++) {
        if (o.speed >= 0 && speed != o.speed) continue;
        if (o.six) {
            Crowd six = crowd(o.six, speed, o.rounds);
            unbounded += six.unbounded;
            printf("speed %s: six worms of strength %d, %.0f frames a round; us/frame mean %.1f, "
                   "99%% %.1f, slowest %.1f\n",
                   SPEED_NAMES[speed], o.six, six.mean_frames, six.mean_frame_us, six.p99_us,
                   six.slowest_us);
            continue;
        }
        if (o.pair[0] < 0) {
            unbounded += play_table(speed, o.rounds);
            continue;
        }
        Tally t = duel(o.pair[0], o.pair[1], speed, o.rounds);
        unbounded += t.unbounded;
        printf("speed %s: strength %d wins %.1f%% against %d, %.0f frames a round\n",
               SPEED_NAMES[speed], o.pair[0], percent(t), o.pair[1], t.frames / t.rounds);
    }
    printf("\nrounds without an end: %d\n", unbounded);
    return unbounded ? 1 : 0;
}
