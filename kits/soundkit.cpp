// The sound kit's player on the PC's audio output. Mixing happens in
// DSMPoll on the caller's thread: each call tops the output stream up to a
// short target, so the stream never runs dry at one call per frame and a
// sample started now reaches the output within the target's time.
#include "soundkit.h"

#include <string.h>

#include "i_sound.h"
#include "i_system.h"
#include "i_timer.h"

enum {
    MAX_VOICES = 4,
    MAX_VOLUME = 64,
    MAX_MASTER_VOLUME = 255,
    CARD_MEMORY_SIZE = 1 << 20,  // the card's own sample memory, like a GUS
    MAX_CARD_BLOCKS = 64,
    MIX_CHUNK = 1024
};

// Card kinds by CardID: 0 silent, 1-4 play from the caller's buffer, 5 keeps
// its samples in its own card memory. Larger IDs count as 0.
enum { CARD_SILENT = 0, CARD_LAST_BUFFERED = 4, CARD_OWN_MEMORY = 5 };

// Output kept queued ahead of the device, in milliseconds. A little over
// two 60 Hz frames: the stream outlasts a late frame even when the device
// takes its samples in chunks of about 12 ms, and a sample started now still
// reaches the device within 40 ms. On a machine whose frames come late
// enough to let the stream run dry between regular polls, the queue grows
// by a frame at a time (up to three), trading delay for unbroken sound.
static const int TARGET_MS = 38;
static const int TARGET_STEP_MS = 17;
static const int MAX_EXTRA_MS = 3 * TARGET_STEP_MS;
// Polls closer together than this count as regular, once a frame; longer
// silences between polls are waits, not a late frame.
static const uint64_t REGULAR_POLL_US = 100000;

struct voicetype {
    const DSMInst *inst;   // null while the voice is silent
    const int8_t *data;
    uint32_t end;          // index where playing stops or loops back
    uint32_t loop_length;  // 0: played once
    uint64_t pos;          // 32.32 fixed-point index into data
    uint64_t step;         // advance per output sample, 32.32
    int volume;
    int fresh;             // started since the last poll, not mixed yet
    uint64_t start_us;     // when it was started
};

// One sample's place in card memory.
struct cardblocktype {
    uint32_t offset;
    uint32_t length;
    const DSMInst *owner;
};

static int active;
static int card_kind;
static int output_rate;
static int voice_count;
static int master_volume;
static voicetype voices[MAX_VOICES];

// When the last poll was, and how much output it left queued.
static uint64_t last_poll_us;
static int queued_after_poll;
static int extra_ms;  // added to TARGET_MS after the stream ran dry

static int8_t card_memory[CARD_MEMORY_SIZE];
static cardblocktype card_blocks[MAX_CARD_BLOCKS];  // sorted by offset
static int card_block_count;

static int32_t mix_sum[MIX_CHUNK];
static int16_t mix_out[MIX_CHUNK];

static int plays_from_card_memory(void)
{
    return card_kind == CARD_OWN_MEMORY;
}

int DSMInit(DSMCard *card)
{
    if (active || !card)
        return 1;
    int kind = card->CardID > CARD_OWN_MEMORY ? (int)CARD_SILENT : card->CardID;
    if (kind != CARD_SILENT && !I_AudioAvailable())
        return 1;
    active = 1;
    card_kind = kind;
    output_rate = kind != CARD_SILENT ? I_AudioRate() : 0;
    voice_count = MAX_VOICES;
    master_volume = MAX_MASTER_VOLUME;
    memset(voices, 0, sizeof voices);
    card_block_count = 0;
    last_poll_us = I_MicrosNow();
    queued_after_poll = 0;
    extra_ms = 0;
    I_Trace("soundkit_start", ",\"card\":%d,\"rate\":%d", kind, output_rate);
    return 0;
}

void DSMDone(void)
{
    if (!active)
        return;
    memset(voices, 0, sizeof voices);
    card_block_count = 0;
    active = 0;
    I_Trace("soundkit_stop", ",\"card\":%d", card_kind);
}

// Linear interpolation between neighbouring samples, in 16-bit scale.
static int32_t voice_sample(const voicetype *v, uint32_t index)
{
    int32_t s0 = v->data[index];
    uint32_t next = index + 1;
    if (next >= v->end)
        next = v->loop_length ? next - v->loop_length : index;
    int32_t s1 = v->data[next];
    int32_t frac = (int32_t)((v->pos >> 24) & 0xFF);
    return s0 * 256 + (s1 - s0) * frac;
}

static void mix_voice(voicetype *v, int count)
{
    for (int i = 0; i < count; i++) {
        uint32_t index = (uint32_t)(v->pos >> 32);
        if (index >= v->end && !v->loop_length) {
            v->inst = NULL;
            return;
        }
        while (index >= v->end) {
            v->pos -= (uint64_t)v->loop_length << 32;
            index -= v->loop_length;
        }
        mix_sum[i] += voice_sample(v, index) * v->volume;
        v->pos += v->step;
    }
}

// Scales the voices' sum by the master volume and saturates to 16 bits, so
// loud overlaps flatten instead of wrapping round.
static void finish_mix(int count)
{
    for (int i = 0; i < count; i++) {
        int32_t value = (mix_sum[i] / MAX_VOLUME) * master_volume /
                        MAX_MASTER_VOLUME;
        if (value > 32767)
            value = 32767;
        if (value < -32768)
            value = -32768;
        mix_out[i] = (int16_t)value;
    }
}

static void mix_and_write(int count)
{
    while (count > 0) {
        int chunk = count < MIX_CHUNK ? count : MIX_CHUNK;
        memset(mix_sum, 0, sizeof(int32_t) * chunk);
        for (int n = 0; n < voice_count; n++)
            if (voices[n].inst)
                mix_voice(&voices[n], chunk);
        finish_mix(chunk);
        I_AudioWrite(mix_out, chunk);
        count -= chunk;
    }
}

// Moves a voice on by count output samples without mixing it.
static void skip_voice(voicetype *v, uint64_t count)
{
    // 128 bits: a long silence times a high pitch can pass 64 bits.
    unsigned __int128 pos = (unsigned __int128)count * v->step + v->pos;
    uint64_t end = (uint64_t)v->end << 32;
    if (pos < end) {
        v->pos = (uint64_t)pos;
        return;
    }
    if (!v->loop_length) {
        v->inst = NULL;
        return;
    }
    uint64_t loop = (uint64_t)v->loop_length << 32;
    v->pos = end - loop + (uint64_t)((pos - end) % loop);
}

// The stream ran dry because nobody polled (a pause, a wait, the front
// end): the device went on in silence, and so do the voices, so that a
// sound never resumes long after the moment it belonged to. A voice that
// played at the last poll missed the time since the stream ran dry; one
// started since then missed the time since its start.
static void catch_up_on_missed_time(uint64_t now_us)
{
    uint64_t dry_samples = (now_us - last_poll_us) * (uint64_t)output_rate / 1000000;
    dry_samples = dry_samples > (uint64_t)queued_after_poll ? dry_samples - queued_after_poll : 0;
    for (int n = 0; n < voice_count; n++) {
        voicetype *v = &voices[n];
        if (!v->inst)
            continue;
        uint64_t missed = v->fresh ? (now_us - v->start_us) * (uint64_t)output_rate / 1000000
                                   : dry_samples;
        if (missed)
            skip_voice(v, missed);
    }
}

// The stream ran dry although the last poll left output queued and came
// only a frame or so ago: frames are late here, so keep more queued.
static void note_dry_stream(uint64_t now_us)
{
    if (queued_after_poll == 0 || now_us - last_poll_us >= REGULAR_POLL_US ||
        extra_ms >= MAX_EXTRA_MS)
        return;
    extra_ms += TARGET_STEP_MS;
    I_Trace("sound_underrun", ",\"target_ms\":%d", TARGET_MS + extra_ms);
}

void DSMPoll(void)
{
    if (!active || card_kind == CARD_SILENT)
        return;
    uint64_t now_us = I_MicrosNow();
    int queued = I_AudioQueued();
    if (queued == 0) {
        note_dry_stream(now_us);
        catch_up_on_missed_time(now_us);
    }
    // Restarting a dry stream: a frame more, as the first frames after a
    // wait tend to come late; the queue is back to its target a frame later.
    int target_ms = TARGET_MS + extra_ms + (queued == 0 ? TARGET_STEP_MS : 0);
    int target = output_rate * target_ms / 1000;
    if (queued < target) {
        mix_and_write(target - queued);
        queued = target;
    }
    for (int n = 0; n < MAX_VOICES; n++)
        voices[n].fresh = 0;
    last_poll_us = now_us;
    queued_after_poll = queued;
}

void DSMSetupVoices(int count, int volume)
{
    if (!active)
        return;
    if (count < 0)
        count = 0;
    if (count > MAX_VOICES)
        count = MAX_VOICES;
    for (int n = count; n < MAX_VOICES; n++)
        voices[n].inst = NULL;
    voice_count = count;
    if (volume < 0)
        volume = 0;
    if (volume > MAX_MASTER_VOLUME)
        volume = MAX_MASTER_VOLUME;
    master_volume = volume;
}

static void start_voice(voicetype *v, DSMInst *inst)
{
    v->inst = NULL;
    if (card_kind == CARD_SILENT || !inst->Address || !inst->Length ||
        !inst->Period)
        return;
    v->data = (const int8_t *)inst->Address;
    v->end = inst->Length;
    v->loop_length = 0;
    if ((inst->Flags & DSM_SMP_LOOP) && inst->LoopStart < inst->LoopEnd &&
        inst->LoopEnd <= inst->Length) {
        v->end = inst->LoopEnd;
        v->loop_length = inst->LoopEnd - inst->LoopStart;
    }
    v->pos = 0;
    v->step = ((uint64_t)DSM_PERIOD_CLOCK << 32) /
              ((uint64_t)inst->Period * (uint64_t)output_rate);
    v->volume = inst->Volume > MAX_VOLUME ? (int)MAX_VOLUME : inst->Volume;
    v->fresh = 1;
    v->start_us = I_MicrosNow();
    v->inst = inst;
}

void DSMPlaySample(int voice, DSMInst *inst)
{
    if (!active || !inst || voice < 0 || voice >= voice_count)
        return;
    start_voice(&voices[voice], inst);
    I_Trace("sample_start", ",\"voice\":%d,\"length\":%u,\"rate\":%u", voice,
            (unsigned)inst->Length,
            inst->Period ? (unsigned)(DSM_PERIOD_CLOCK / inst->Period) : 0u);
}

int DSMTypeOfRAM(void)
{
    if (!active)
        return 0;
    if (card_kind >= 1 && card_kind <= CARD_LAST_BUFFERED)
        return 1;
    return 2;
}

// Decodes delta coding and turns unsigned bytes into signed ones, in place;
// the flags then say the data are plain signed bytes.
static void convert_to_signed(DSMInst *inst)
{
    uint8_t *bytes = (uint8_t *)inst->Address;
    if (inst->Flags & DSM_SMP_DELTA) {
        uint8_t value = 0;
        for (uint32_t i = 0; i < inst->Length; i++) {
            value = (uint8_t)(value + bytes[i]);
            bytes[i] = value;
        }
    }
    if (!(inst->Flags & DSM_SMP_SIGNED))
        for (uint32_t i = 0; i < inst->Length; i++)
            bytes[i] ^= 0x80;
    inst->Flags = (uint16_t)((inst->Flags | DSM_SMP_SIGNED) & ~DSM_SMP_DELTA);
}

// First fit in card memory; the index where the new block goes, or -1.
static int find_card_room(uint32_t length, uint32_t *offset)
{
    if (card_block_count == MAX_CARD_BLOCKS)
        return -1;
    uint32_t start = 0;
    for (int i = 0; i < card_block_count; i++) {
        if (card_blocks[i].offset - start >= length) {
            *offset = start;
            return i;
        }
        start = card_blocks[i].offset + card_blocks[i].length;
    }
    if (CARD_MEMORY_SIZE - start < length)
        return -1;
    *offset = start;
    return card_block_count;
}

// Copies the sample into card memory. Address becomes the card's reference:
// a place inside the player's static card memory, never a heap block.
static int store_in_card_memory(DSMInst *inst)
{
    uint32_t offset;
    int slot = find_card_room(inst->Length, &offset);
    if (slot < 0)
        return 1;
    convert_to_signed(inst);
    memmove(&card_blocks[slot + 1], &card_blocks[slot],
            sizeof(cardblocktype) * (card_block_count - slot));
    card_blocks[slot].offset = offset;
    card_blocks[slot].length = inst->Length;
    card_blocks[slot].owner = inst;
    card_block_count++;
    memcpy(card_memory + offset, inst->Address, inst->Length);
    inst->Address = card_memory + offset;
    return 0;
}

int DSMAllocSampleData(DSMInst *inst)
{
    if (!active || !inst)
        return 1;
    if (card_kind == CARD_SILENT || inst->Length == 0)
        return 0;
    if (!inst->Address)
        return 1;
    if (plays_from_card_memory())
        return store_in_card_memory(inst);
    convert_to_signed(inst);
    return 0;
}

static void release_card_block(const DSMInst *inst)
{
    for (int i = 0; i < card_block_count; i++) {
        const cardblocktype *block = &card_blocks[i];
        if (block->owner == inst &&
            card_memory + block->offset == (int8_t *)inst->Address) {
            memmove(&card_blocks[i], &card_blocks[i + 1],
                    sizeof(cardblocktype) * (card_block_count - i - 1));
            card_block_count--;
            return;
        }
    }
}

void DSMFreeSampleData(DSMInst *inst)
{
    if (!active || !inst)
        return;
    for (int n = 0; n < MAX_VOICES; n++)
        if (voices[n].inst == inst)
            voices[n].inst = NULL;
    if (plays_from_card_memory())
        release_card_block(inst);
}
