// LOAD: reads the sound-card set-up file and RIFF WAVE samples for the
// sound kit's player, and declares the sound records.
#ifndef LOAD_H
#define LOAD_H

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

// The head of a RIFF WAVE file as the loader accepts it: the RIFF header, a
// 16-byte format chunk and the data chunk's header, 44 bytes in all.
enum { DSM_WAVE_HEAD_SIZE = 44 };

struct DSMHeader {
    char ID[4];        // "RIFF"
    uint32_t Length;
    char FileType[4];  // "WAVE"
};

struct DSMBlock {
    char ID[4];
    uint32_t Length;
};

struct DSMWave {
    uint16_t SampleFormat;  // 1: PCM
    uint16_t NumChannels;
    uint32_t PlayRate;      // Hz
    uint32_t BytesPerSec;
    uint16_t Pad;
    uint16_t BitsPerSample;
};

struct DSMWaveHead {
    DSMHeader Header;
    DSMBlock Format;  // "fmt "
    DSMWave Fmt;
    DSMBlock Data;    // "data"; Length sample bytes follow the head
};

// Reason of the last failed DSMLoadSample: 1 memory, 2 the player refused
// the sample, 3 file not opened, 4 not an accepted WAVE file, 5 seek failed
// or the file ended early. Success leaves it unchanged.
extern int DSMStatus;

// Reads the 8-byte card record from "SOUND.CFG" in the current directory:
// 0 when all 8 bytes were read, 1 otherwise (Card untouched then).
int DSMLoadSetup(DSMCard *Card);

// Loads an 8-bit mono PCM WAVE sample whose RIFF data begin at FileOffset
// and hands it to the player, which must be active. Null on failure, with
// the reason in DSMStatus.
DSMInst *DSMLoadSample(const char *FileName, uint32_t FileOffset);

// Releases a sample made by DSMLoadSample; null does nothing. Safe whether
// or not the player is still active.
void DSMFreeSample(DSMInst *Inst);

#endif
