// The sound kit's player: card start and stop, sample memory, four mixed
// voices and polling, on the machine's audio output.
#ifndef SOUNDKIT_H
#define SOUNDKIT_H

#include "load.h"

int DSMInit(DSMCard *card);
void DSMDone(void);
void DSMPoll(void);
void DSMSetupVoices(int voices, int master_volume);
void DSMPlaySample(int voice, DSMInst *inst);
int DSMTypeOfRAM(void);
int DSMAllocSampleData(DSMInst *inst);
void DSMFreeSampleData(DSMInst *inst);

#endif
