// How long the server takes to relay: from a machine's message being read
// to the messages it caused being written out, gathered over a second.
#ifndef LATENCY_H
#define LATENCY_H

#include <stdint.h>

void latency_note(uint64_t ns);

// Ends the second gathered so far: its median and 99th percentile (ms)
// become the ones latency_last gives; 0 when nothing was relayed.
void latency_roll(void);
void latency_last(double *p50_ms, double *p99_ms);

#endif
