// Channel-mix functions on 1024-frame blocks; items/s are frames per second.
// Arg 1: both buffers aligned (four-wide path); 0: per-sample path.

#include <benchmark/benchmark.h>

#include "Vorel.h"

namespace
{

using namespace VL;
using namespace VL::AudioChannelMix;

// Times one channel-mix function per benchmark through a single shared routine. A macro generates
// a small wrapper for each function, which passes its address and channel counts on; the routine
// sizes both buffers from those counts, fills the source and calls the function through the
// pointer in the timed loop.
constexpr unsigned int kFrames = 1024;

// The channel counts must match the layouts inFunction expects, since nothing here checks them.
// Only the source is filled, once, before timing starts.
void Run(benchmark::State& ioState, MixFunction inFunction, unsigned int inIn, unsigned int inOut)
{
    const int alignment = ioState.range(0) != 0 ? 16 : -4;
    AudioBuffer source(alignment);
    AudioBuffer destination(alignment);
    source.Init(inIn, kFrames);
    destination.Init(inOut, kFrames);
    for (unsigned int c = 0; c < inIn; ++c)
    {
        for (unsigned int i = 0; i < kFrames; ++i)
        {
            source.GetChannel(c)[i] = static_cast<float>((i * 7 + c * 13) % 101) / 101.0f - 0.5f;
        }
    }
    source.ClearSilent();
    for (auto _ : ioState)
    {
        inFunction(source, destination);
        benchmark::DoNotOptimize(destination.GetChannel(0));
        benchmark::ClobberMemory();
    }
    // Counts frames whatever the layouts, so a 16-to-6 mix and a 1-to-2 mix are compared per
    // frame, not per sample.
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * kFrames);
}

// The name is pasted after BM_, so it must be a plain identifier without a namespace prefix. The
// closing semicolon comes from the use.
#define VL_MIX_BENCH(inFunction, inIn, inOut)                                                                \
    void BM_##inFunction(benchmark::State& ioState)                                                          \
    {                                                                                                        \
        Run(ioState, &inFunction, inIn, inOut);                                                              \
    }                                                                                                        \
    BENCHMARK(BM_##inFunction)->Arg(1)->Arg(0)

VL_MIX_BENCH(ACMMonoToStereoDefault, 1, 2);
VL_MIX_BENCH(ACMStereoToMonoDefault, 2, 1);
VL_MIX_BENCH(ACM51FrontToMono, 6, 1);
VL_MIX_BENCH(ACM51FrontToStereo, 6, 2);
VL_MIX_BENCH(ACM51FrontRearToMono, 6, 1);
VL_MIX_BENCH(ACM51FrontRearToStereo, 6, 2);
VL_MIX_BENCH(ACM51FrontLFEToMono, 6, 1);
VL_MIX_BENCH(ACM51FrontLFEToStereo, 6, 2);
VL_MIX_BENCH(ACM51FrontRearLFEToMono, 6, 1);
VL_MIX_BENCH(ACM51FrontRearLFEToStereo, 6, 2);
VL_MIX_BENCH(ACM16ChannelTo51, 16, 6);

} // namespace
