// LOAD: reads the sound-card set-up file and RIFF WAVE samples for the
// sound kit's player.
#ifndef LOAD_H
#define LOAD_H

#include <stdint.h>

#include "dsm_records.h"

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
