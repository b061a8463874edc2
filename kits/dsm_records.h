// The sound kit's records: the card set-up and one sample, shared by the
// player and the sample loader.
#ifndef DSM_RECORDS_H
#define DSM_RECORDS_H

#include <stdint.h>

// The sound-card set-up; "SOUND.CFG" holds these 8 bytes in this order,
// multi-byte fields little-endian.
struct DSMCard {
    uint8_t CardID;   // 0 no card (silence), 1-4 Sound Blaster family, 5 GUS
    uint8_t Flags;    // not read by the player
    uint16_t IOAddr;
    uint8_t IRQNum;
    uint8_t DRQNum;
    uint16_t MixRate; // not read: the player mixes at the output's own rate
};

// Bits of DSMInst.Flags.
enum {
    DSM_SMP_LOOP = 1,   // looped from LoopStart to LoopEnd, else played once
    DSM_SMP_SIGNED = 2, // data are signed 8-bit
    DSM_SMP_DELTA = 4   // data are delta-coded
};

// The clock a sample's Period counts in: it plays at DSM_PERIOD_CLOCK /
// Period Hz.
static const uint32_t DSM_PERIOD_CLOCK = 3579364;

// One sample as the player sees it.
struct DSMInst {
    char FileName[13];
    uint16_t Flags;
    uint8_t Volume;       // 0 to 64
    uint32_t Length;      // sample bytes
    uint32_t LoopStart;
    uint32_t LoopEnd;
    void *Address;        // the sample bytes, or the card's own reference
    uint16_t MidCRate;    // the sample's own rate in Hz
    uint16_t Period;      // pitch as a period of DSM_PERIOD_CLOCK
    char SampleName[28];
    // Nonzero while Address is the loader's own heap block, which the player
    // plays from and the loader frees with the sample. Zero when the player
    // took a copy or needs none; Address then is the card's reference or null.
    uint8_t OwnBlock;
};

#endif
