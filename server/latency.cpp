// Relay latencies in buckets of 0.1 ms up to a second (longer ones in the
// last bucket).
#include "latency.h"

static const int BUCKETS = 10000;
static const uint64_t BUCKET_NS = 100000;

static uint32_t counts[BUCKETS];
static uint64_t total;
static double last_p50, last_p99;

void latency_note(uint64_t ns)
{
    uint64_t b = ns / BUCKET_NS;
    counts[b < BUCKETS ? b : BUCKETS - 1]++;
    total++;
}

// The upper edge (ms) of the bucket that holds the given share.
static double share_ms(double share)
{
    uint64_t seen = 0, wanted = (uint64_t)(share * (double)total);
    for (int b = 0; b < BUCKETS; b++) {
        seen += counts[b];
        if (seen > wanted)
            return (double)(b + 1) * (double)BUCKET_NS / 1e6;
    }
    return (double)BUCKETS * (double)BUCKET_NS / 1e6;
}

void latency_roll(void)
{
    last_p50 = total ? share_ms(0.5) : 0;
    last_p99 = total ? share_ms(0.99) : 0;
    for (uint32_t &c : counts)
        c = 0;
    total = 0;
}

void latency_last(double *p50_ms, double *p99_ms)
{
    *p50_ms = last_p50;
    *p99_ms = last_p99;
}
