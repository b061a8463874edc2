// Online play between machines apart, in virtual time over the loopback
// transport with distance: for each one-way delay (with jitter, and with
// losses), a room of two machines plays a minute with the delay fixed at 6
// retraces and with the delay following the round trips, and the table
// gives the delay chosen, the pace, and the felt delay - from a key handed
// in to the retrace that shows it - on the presser's machine and on the
// other. Then a machine joins a room at a random moment a hundred times,
// 50 ms from the room each way, and the disturbed games are counted.
//
//   online_distance [JOINS]
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "online_sim.h"

using namespace sim;

namespace {

const uint64_t PLAY_NS = 60 * SECOND;

struct Figures {
    double delay;     // the delay the presser hands its keys in with, on average
    double pace;      // retraces a second, of the 70 a second the machines keep
    double own, other; // felt delay in retraces, on average
    int ended;
};

// Felt delay in retraces from the presser's keys to their retrace on the
// machine's screen. The presser's hand-ins with bytes and its stay's
// retraces with bytes go in the same order, one for one (unless a shrinking
// delay made two hand-ins one retrace's, which shows as bytes that differ:
// those are left out).
double felt(Machine &presser, Machine &shown)
{
    const LockstepStay *own = lockstep_stay(&presser.member()->ls, presser.member()->stay);
    if (!own)
        return -1;
    double sum = 0;
    int n = 0;
    auto tag = own->keys.begin();
    for (auto &k : presser.keys) {
        if (tag == own->keys.end())
            break;
        if (!presser.handed_at.count(k.first) || k.first < presser.member()->first_live)
            continue;
        if (tag->second == k.second && shown.ran_at.count(tag->first)) {
            sum += (double)(shown.ran_at[tag->first] - presser.handed_at[k.first]) /
                   (double)RETRACE_NS;
            n++;
        }
        ++tag;
    }
    return n ? sum / n : -1;
}

Figures play(uint64_t ms, bool jitter, double loss, bool fixed)
{
    Net net;
    net.fixed_delay = fixed;
    Room room;
    Machine opener("opener"), joiner("joiner");
    LoopbackDistance d = {ms * MS, ms * MS, jitter ? 10 * MS : 0, loss};
    net.place(opener, d);
    net.place(joiner, d);
    int port = net.room(room, 2);
    net.open(opener, room, port);
    net.join(joiner, port);
    net.run_until([&] { return opener.playing() && joiner.playing(); }, 5 * SECOND);
    type_keys(opener, 0x1E, 200, 4000);
    type_keys(joiner, 0x25, 210, 4000);
    net.run(5 * SECOND);
    uint64_t from = opener.retrace;
    double delay_sum = 0;
    int samples = 0;
    for (uint64_t t = 0; t < PLAY_NS; t += 100 * MS) {
        net.run(100 * MS);
        delay_sum += opener.member()->delay;
        samples++;
    }
    Figures f;
    f.delay = delay_sum / samples;
    f.pace = (double)(opener.retrace - from) * SECOND / (double)PLAY_NS;
    f.own = felt(opener, opener);
    f.other = felt(opener, joiner);
    f.ended = opener.ended() + joiner.ended();
    return f;
}

void table(void)
{
    printf("| one way | loss | delay (fixed / follows) | pace a second, of 70 | felt delay, own "
           "screen | felt delay, other's screen |\n|---|---|---|---|---|---|\n");
    for (uint64_t ms : {0, 10, 25, 50, 100, 150})
        for (double loss : {0.0, 0.01}) {
            Figures before = play(ms, ms > 0, loss, true);
            Figures after = play(ms, ms > 0, loss, false);
            printf("| %llu ms%s | %g %% | 6 / %.1f | %.1f / %.1f | %.1f / %.1f | %.1f / %.1f |%s\n",
                   (unsigned long long)ms, ms ? " ±10" : "", loss * 100, after.delay, before.pace,
                   after.pace, before.own, after.own, before.other, after.other,
                   before.ended + after.ended ? " (a machine ended)" : "");
            fflush(stdout);
        }
}

// A machine joining at a random moment within the first 20 s; the game is
// disturbed when a machine ended, said a fault or a leave, or its
// deliveries are not those of one machine given both machines' keys.
bool disturbed(unsigned seed)
{
    srand(seed);
    Net net;
    net.fixed_delay = false;
    Room room;
    Machine opener("opener"), joiner("joiner");
    LoopbackDistance d = {50 * MS, 50 * MS, 10 * MS, 0};
    net.place(opener, d);
    net.place(joiner, d);
    int port = net.room(room, 1);
    type_keys(opener, 0x1E, 20, 3000);
    type_keys(joiner, 0x25, 30, 3000);
    net.open(opener, room, port);
    net.run((uint64_t)(rand() % 20000) * MS);
    net.join(joiner, port);
    uint64_t upto = opener.retrace + 600;
    net.run_until([&] {
        return (opener.retrace > upto && joiner.retrace > upto) || opener.ended() ||
               joiner.ended();
    }, 60 * SECOND);
    if (opener.ended() || joiner.ended() || !opener.err.empty() || !joiner.err.empty() ||
        opener.said("machine 2 left") || joiner.said("machine 1 left"))
        return true;
    std::map<uint64_t, Bytes> expected = merged({&opener, &joiner}, upto);
    return delivered_before(opener, upto) != expected || delivered_before(joiner, upto) != expected;
}

} // namespace

int main(int argc, char **argv)
{
    int joins = argc > 1 ? atoi(argv[1]) : 100;
    table();
    int count = 0;
    for (int i = 0; i < joins; i++)
        count += disturbed((unsigned)i + 1);
    printf("\n%d joins at random moments at 50 ms ±10 each way: %d disturbed games\n", joins,
           count);
    return count != 0;
}
