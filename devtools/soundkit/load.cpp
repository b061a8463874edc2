// LOAD: the sound-card set-up file and RIFF WAVE samples.
#include "load.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "i_file.h"
#include "soundkit.h"

int DSMStatus = 0;

enum {
    STATUS_NO_MEMORY = 1,
    STATUS_PLAYER_REFUSED = 2,
    STATUS_NO_FILE = 3,
    STATUS_BAD_FORMAT = 4,
    STATUS_DAMAGED = 5
};

static const uint32_t MAX_SAMPLE_LENGTH = 65535;
static const int CARD_RECORD_SIZE = 8;

static uint16_t read_le16(const uint8_t *bytes)
{
    return (uint16_t)(bytes[0] | bytes[1] << 8);
}

static uint32_t read_le32(const uint8_t *bytes)
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 |
           (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

int DSMLoadSetup(DSMCard *Card)
{
    FILE *file = I_OpenDataFile("SOUND.CFG");
    if (!file)
        return 1;
    uint8_t bytes[CARD_RECORD_SIZE];
    size_t got = fread(bytes, 1, sizeof bytes, file);
    fclose(file);
    if (got < sizeof bytes)
        return 1;
    Card->CardID = bytes[0];
    Card->Flags = bytes[1];
    Card->IOAddr = read_le16(bytes + 2);
    Card->IRQNum = bytes[4];
    Card->DRQNum = bytes[5];
    Card->MixRate = read_le16(bytes + 6);
    return 0;
}

static void parse_wave_head(const uint8_t *bytes, DSMWaveHead *head)
{
    memcpy(head->Header.ID, bytes, 4);
    head->Header.Length = read_le32(bytes + 4);
    memcpy(head->Header.FileType, bytes + 8, 4);
    memcpy(head->Format.ID, bytes + 12, 4);
    head->Format.Length = read_le32(bytes + 16);
    head->Fmt.SampleFormat = read_le16(bytes + 20);
    head->Fmt.NumChannels = read_le16(bytes + 22);
    head->Fmt.PlayRate = read_le32(bytes + 24);
    head->Fmt.BytesPerSec = read_le32(bytes + 28);
    head->Fmt.Pad = read_le16(bytes + 32);
    head->Fmt.BitsPerSample = read_le16(bytes + 34);
    memcpy(head->Data.ID, bytes + 36, 4);
    head->Data.Length = read_le32(bytes + 40);
}

// Accepts only an 8-bit mono PCM head whose format chunk is directly
// followed by the data chunk. A PlayRate of 0 names no pitch at all, so such
// a file counts as not a WAVE file of the accepted kind.
static int wave_head_ok(const DSMWaveHead *head)
{
    return memcmp(head->Header.ID, "RIFF", 4) == 0 &&
           memcmp(head->Header.FileType, "WAVE", 4) == 0 &&
           memcmp(head->Format.ID, "fmt ", 4) == 0 &&
           head->Fmt.SampleFormat == 1 && head->Fmt.NumChannels == 1 &&
           head->Fmt.BitsPerSample == 8 &&
           memcmp(head->Data.ID, "data", 4) == 0 && head->Fmt.PlayRate != 0;
}

// Reads and checks the WAVE head at offset; 0 or the failure's status.
static int read_wave_head(FILE *file, uint32_t offset, DSMWaveHead *head)
{
    uint8_t bytes[DSM_WAVE_HEAD_SIZE];
    if (fseek(file, (long)offset, SEEK_SET) != 0)
        return STATUS_DAMAGED;
    if (fread(bytes, 1, sizeof bytes, file) < sizeof bytes)
        return STATUS_DAMAGED;
    parse_wave_head(bytes, head);
    return wave_head_ok(head) ? 0 : STATUS_BAD_FORMAT;
}

static void fill_record(DSMInst *inst, const DSMWaveHead *head)
{
    inst->Period = (uint16_t)(DSM_PERIOD_CLOCK / head->Fmt.PlayRate);
    inst->Length = head->Data.Length;
    inst->MidCRate = (uint16_t)head->Fmt.PlayRate;
    inst->Volume = 64;
}

// Reads the sample bytes into a new block at inst->Address; 0 or the
// failure's status. An empty data chunk gets no block (status 1). A length
// of 65536 or more is refused before any memory is asked for, so a huge
// length in a damaged head reports status 5 rather than a memory shortage.
static int read_sample_data(FILE *file, DSMInst *inst)
{
    if (inst->Length > MAX_SAMPLE_LENGTH)
        return STATUS_DAMAGED;
    void *block = inst->Length ? malloc(inst->Length) : NULL;
    if (!block)
        return STATUS_NO_MEMORY;
    if (fread(block, 1, inst->Length, file) != inst->Length) {
        free(block);
        return STATUS_DAMAGED;
    }
    inst->Address = block;
    return 0;
}

// Hands the sample to the player; 0 or the failure's status. When the player
// keeps its own copy or needs none, the loader's block goes back at once and
// Address keeps only what the player put there (null for a silent card), so
// nothing ever points at freed memory. OwnBlock records who owns Address, so
// the release later does not depend on the player still being active.
static int hand_to_player(DSMInst *inst)
{
    void *block = inst->Address;
    if (DSMAllocSampleData(inst) != 0) {
        free(block);
        inst->Address = NULL;
        return STATUS_PLAYER_REFUSED;
    }
    if (DSMTypeOfRAM() == 2) {
        free(block);
        if (inst->Address == block)
            inst->Address = NULL;
        inst->OwnBlock = 0;
    } else {
        inst->OwnBlock = 1;
    }
    return 0;
}

static int load_from_file(FILE *file, uint32_t offset, DSMInst *inst)
{
    DSMWaveHead head;
    int status = read_wave_head(file, offset, &head);
    if (status)
        return status;
    fill_record(inst, &head);
    status = read_sample_data(file, inst);
    if (status)
        return status;
    return hand_to_player(inst);
}

DSMInst *DSMLoadSample(const char *FileName, uint32_t FileOffset)
{
    DSMInst *inst = (DSMInst *)calloc(1, sizeof(DSMInst));
    if (!inst) {
        DSMStatus = STATUS_NO_MEMORY;
        return NULL;
    }
    FILE *file = I_OpenDataFile(FileName);
    if (!file) {
        DSMStatus = STATUS_NO_FILE;
        free(inst);
        return NULL;
    }
    int status = load_from_file(file, FileOffset, inst);
    fclose(file);
    if (status) {
        DSMStatus = status;
        free(inst);
        return NULL;
    }
    return inst;
}

void DSMFreeSample(DSMInst *Inst)
{
    if (!Inst)
        return;
    if (Inst->Address) {
        DSMFreeSampleData(Inst);
        if (Inst->OwnBlock)
            free(Inst->Address);
    }
    free(Inst);
}
