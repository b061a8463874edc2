// LOAD: reads the sound-card set-up file and RIFF WAVE samples for the
// sound kit's player, and declares the sound records.
#ifndef LOAD_H
#define LOAD_H

#include <stdint.h>

struct DSMCard {
    uint8_t CardID;
    uint8_t Flags;
    uint16_t IOAddr;
    uint8_t IRQNum;
    uint8_t DRQNum;
    uint16_t MixRate;
};

struct DSMInst {
    char FileName[13];
    uint16_t Flags;
    uint8_t Volume;
    uint32_t Length;
    uint32_t LoopStart;
    uint32_t LoopEnd;
    void *Address;
    uint16_t MidCRate;
    uint16_t Period;
    char SampleName[28];
};

extern int DSMStatus;

int DSMLoadSetup(DSMCard *Card);
DSMInst *DSMLoadSample(const char *FileName, uint32_t FileOffset);
void DSMFreeSample(DSMInst *Inst);

#endif
