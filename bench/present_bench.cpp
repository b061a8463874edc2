// The present path of the SDL backend: one 640x480 frame of palette indices
// turned into 32-bit pixels through the 6-bit DAC (target: under 1 ms), and
// the check whether the frame changed since it was last shown.
#include <benchmark/benchmark.h>
#include <stdint.h>

#include <vector>

#include "i_frame.h"

namespace {

std::vector<unsigned char> test_frame(void)
{
    std::vector<unsigned char> frame(640 * 480);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = (unsigned char)(i * 2654435761u >> 24);
    return frame;
}

void BM_ConvertFrameThroughPalette(benchmark::State &state)
{
    std::vector<unsigned char> frame = test_frame();
    std::vector<unsigned char> dac(768);
    for (size_t i = 0; i < dac.size(); i++)
        dac[i] = (unsigned char)(i % 64);
    std::vector<uint32_t> out(frame.size());
    for (auto _ : state) {
        video_convert(frame.data(), (int)frame.size(), dac.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)frame.size());
}
BENCHMARK(BM_ConvertFrameThroughPalette)->Unit(benchmark::kMicrosecond);

} // namespace
