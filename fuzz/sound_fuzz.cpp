// The sound set-up, the WAVE loader and the player together. The input's
// first 8 bytes are SOUND.CFG, the rest a sample file. The card it names is
// started, the sample loaded twice (from the start and from an offset the
// set-up's IRQ byte gives) and played on four voices at pitches and volumes
// of the set-up's bytes, some output is mixed, and the samples are freed,
// before or (DRQ byte odd) after the player shuts down.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include "fuzz_files.h"
#include "fuzz_pc.h"
#include "i_timer.h"
#include "load.h"
#include "soundkit.h"

enum { SETUP_SIZE = 8, SAMPLES = 2, VOICES = 4, MIXED_RETRACES = 2 };

static void mix_a_little(void)
{
    for (int i = 0; i < MIXED_RETRACES; i++) {
        DSMPoll();
        I_WaitRetrace();
    }
}

static void free_samples(DSMInst *samples[SAMPLES])
{
    for (int i = 0; i < SAMPLES; i++)
        DSMFreeSample(samples[i]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_pc_start();
    size_t setup_size = size < SETUP_SIZE ? size : SETUP_SIZE;
    fuzz_write_file("SOUND.CFG", data, setup_size);
    fuzz_write_file("sample.wav", data + setup_size, size - setup_size);
    // The set-up file is read from the current directory.
    char start_dir[4096];
    if (!getcwd(start_dir, sizeof start_dir) || chdir(fuzz_scratch().c_str()) != 0)
        __builtin_trap();
    DSMCard card = {};
    int setup_failed = DSMLoadSetup(&card);
    if (chdir(start_dir) != 0)
        __builtin_trap();
    std::string sample = fuzz_scratch() + "/sample.wav";

    if (setup_failed || DSMInit(&card) != 0)
        return 0;
    DSMSetupVoices(VOICES, card.Flags);
    DSMInst *samples[SAMPLES] = {DSMLoadSample(sample.c_str(), 0),
                                 DSMLoadSample(sample.c_str(), card.IRQNum)};
    for (int voice = 0; voice < VOICES; voice++) {
        DSMInst *inst = samples[voice % SAMPLES];
        if (!inst)
            continue;
        inst->Volume = (uint8_t)(data[voice] % 65);
        if (voice >= SAMPLES)
            inst->Period = (uint16_t)(card.IOAddr | 1);
        DSMPlaySample(voice, inst);
    }
    mix_a_little();
    if (card.DRQNum & 1) {
        DSMDone();
        free_samples(samples);
    } else {
        free_samples(samples);
        mix_a_little();
        DSMDone();
    }
    return 0;
}
