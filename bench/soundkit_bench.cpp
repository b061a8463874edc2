// The sound kit's mixer: one 60 Hz frame of output with all four voices
// playing must cost a tiny part of the frame's 16.7 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "i_mixer.h"
#include "i_sound.h"
#include "i_system.h"
#include "soundkit.h"

static void start_headless_player(void)
{
    static bool started = false;
    if (!started) {
        static char arg0[] = "soundkit-bench", arg1[] = "--headless", arg2[] = "--data",
                    arg3[] = KIVO_DATA_DIR;
        char *argv[] = {arg0, arg1, arg2, arg3, nullptr};
        I_Init(4, argv);
        started = true;
    }
    DSMCard card = {};
    card.CardID = 1;
    DSMInit(&card);
}

static void BM_MixOneFrameOfFourVoices(benchmark::State &state)
{
    start_headless_player();
    std::vector<uint8_t> bytes(22050);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (uint8_t)(128 + std::lround(100 * std::sin(i * 0.1)));
    DSMInst inst = {};
    inst.Length = (uint32_t)bytes.size();
    inst.Address = bytes.data();
    inst.Volume = 64;
    inst.Period = 162;  // 22050 Hz
    inst.Flags = DSM_SMP_LOOP;
    inst.LoopEnd = inst.Length;
    DSMAllocSampleData(&inst);
    for (int voice = 0; voice < 4; voice++)
        DSMPlaySample(voice, &inst);
    const int frame = I_AudioRate() / 60;
    std::vector<int16_t> device(frame);
    for (auto _ : state) {
        DSMPoll();
        sound_mix(device.data(), frame);  // the device takes one frame's worth
        benchmark::DoNotOptimize(device.data());
    }
    DSMDone();
}
BENCHMARK(BM_MixOneFrameOfFourVoices)->Unit(benchmark::kMicrosecond);
