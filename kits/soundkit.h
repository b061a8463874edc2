// The sound kit's player: card start and stop, sample memory, four mixed
// voices and polling, on the PC's audio output. Active from a
// successful DSMInit until DSMDone; while inactive every other operation
// does nothing (DSMTypeOfRAM 0, DSMAllocSampleData non-zero).
#ifndef SOUNDKIT_H
#define SOUNDKIT_H

#include "dsm_records.h"

// 0 when the player started: CardID 0 (or above 5) is silence and needs no
// output; 1-5 need the PC's audio output. Non-zero when no output can
// be had or the player is already active.
int DSMInit(DSMCard *card);

// Stops all voices, forgets card memory; inactive afterwards.
void DSMDone(void);

// Mixes the playing voices and tops the output stream up. Call once a frame.
void DSMPoll(void);

// How many voices (up to 4) are mixed, and the master volume 0-255.
void DSMSetupVoices(int voices, int master_volume);

// Starts the sample on the voice at once, cutting off what it played, at
// DSM_PERIOD_CLOCK / Period Hz and Volume 0-64.
void DSMPlaySample(int voice, DSMInst *inst);

// 1: samples play from the caller's buffer at Address, which must live as
// long as the sample (cards 1-4). 2: the player keeps its own copy or needs
// none; the caller frees its buffer after DSMAllocSampleData (cards 0, 5).
int DSMTypeOfRAM(void);

// Prepares Length bytes at Address: converts them in place to signed (after
// delta decoding) as Flags say, and on card 5 copies them into card memory,
// putting the card's reference into Address. 0 when ready, non-zero when
// card memory has no room.
int DSMAllocSampleData(DSMInst *inst);

// Stops voices playing the sample and gives back its card memory.
void DSMFreeSampleData(DSMInst *inst);

#endif
