// The summary's meters on 1024-frame blocks of pink-ish noise; items/s are
// frames per second. Arg 0 is the channel count (2, or 6 for 5.1).
//   BM_IntegratedLoudness    the host's K-weighting and gating
//   BM_Libebur128Loudness    libebur128 in its integrated mode on the same
//                            blocks, interleaved beforehand (its input form)
//   BM_TruePeak/.../0        the host's 4x true-peak oversampler where every
//                            stretch must be oversampled (the level rises)
//   BM_TruePeak/.../1        the same where the peak was heard first and the
//                            rest is quieter, the usual case

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include "Host/Meter/IntegratedLoudness.h"
#include "Host/Meter/TruePeakMeter.h"

namespace
{

constexpr double kRate = 48000.0;
constexpr unsigned int kBlock = 1024;
// Blocks cycled through: ten seconds, more than the caches hold.
constexpr unsigned int kBlocks = 470;

struct Signal
{
    // Channel c of block b at mChannels[c].data() + b * kBlock.
    std::vector<std::vector<float>> mChannels;
    std::vector<float> mInterleaved;
};

Signal MakeSignal(unsigned int inChannels, bool inRising)
{
    Signal signal;
    signal.mChannels.assign(inChannels, std::vector<float>(static_cast<std::size_t>(kBlock) * kBlocks));
    uint32_t state = 1;
    double low = 0.0;
    for (std::size_t i = 0; i < signal.mChannels[0].size(); ++i)
    {
        for (unsigned int c = 0; c < inChannels; ++c)
        {
            state = state * 1664525u + 1013904223u;
            const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            low = 0.9 * low + 0.1 * white;
            const double level = inRising ? 0.1 + 0.8 * static_cast<double>(i) /
                                                      static_cast<double>(signal.mChannels[0].size())
                                          : (i < kBlock ? 0.9 : 0.3);
            signal.mChannels[c][i] = static_cast<float>(level * (0.5 * white + low));
        }
    }
    for (std::size_t i = 0; i < signal.mChannels[0].size(); ++i)
    {
        for (unsigned int c = 0; c < inChannels; ++c)
        {
            signal.mInterleaved.push_back(signal.mChannels[c][i]);
        }
    }
    return signal;
}

// The channels' pointers of every block, made before the timing.
std::vector<std::vector<const float*>> Pointers(const Signal& inSignal)
{
    std::vector<std::vector<const float*>> blocks(kBlocks);
    for (unsigned int b = 0; b < kBlocks; ++b)
    {
        for (const std::vector<float>& channel : inSignal.mChannels)
        {
            blocks[b].push_back(channel.data() + static_cast<std::size_t>(b) * kBlock);
        }
    }
    return blocks;
}

void BM_IntegratedLoudness(benchmark::State& ioState)
{
    const unsigned int channels = static_cast<unsigned int>(ioState.range(0));
    const Signal signal = MakeSignal(channels, false);
    const std::vector<std::vector<const float*>> pointers = Pointers(signal);
    VL::Host::IntegratedLoudness meter(channels, kRate);
    unsigned int block = 0;
    for (auto _ : ioState)
    {
        meter.Add(pointers[block].data(), kBlock);
        block = (block + 1) % kBlocks;
    }
    benchmark::DoNotOptimize(meter.GetLufs());
    ioState.SetItemsProcessed(ioState.iterations() * kBlock);
}
BENCHMARK(BM_IntegratedLoudness)->Arg(2)->Arg(6);

void BM_Libebur128Loudness(benchmark::State& ioState)
{
    const unsigned int channels = static_cast<unsigned int>(ioState.range(0));
    const Signal signal = MakeSignal(channels, false);
    ebur128_state* meter = ebur128_init(channels, static_cast<unsigned long>(kRate), EBUR128_MODE_I);
    if (channels == 6)
    {
        const int order[] = {EBUR128_LEFT,           EBUR128_RIGHT,  EBUR128_LEFT_SURROUND,
                             EBUR128_RIGHT_SURROUND, EBUR128_CENTER, EBUR128_UNUSED};
        for (unsigned int c = 0; c < 6; ++c)
        {
            ebur128_set_channel(meter, c, order[c]);
        }
    }
    unsigned int block = 0;
    for (auto _ : ioState)
    {
        ebur128_add_frames_float(
            meter, signal.mInterleaved.data() + static_cast<std::size_t>(block) * kBlock * channels, kBlock);
        block = (block + 1) % kBlocks;
    }
    double lufs = 0.0;
    ebur128_loudness_global(meter, &lufs);
    benchmark::DoNotOptimize(lufs);
    ebur128_destroy(&meter);
    ioState.SetItemsProcessed(ioState.iterations() * kBlock);
}
BENCHMARK(BM_Libebur128Loudness)->Arg(2)->Arg(6);

void BM_TruePeak(benchmark::State& ioState)
{
    const unsigned int channels = static_cast<unsigned int>(ioState.range(0));
    const bool quieter = ioState.range(1) != 0;
    const Signal signal = MakeSignal(channels, !quieter);
    const std::vector<std::vector<const float*>> pointers = Pointers(signal);
    VL::Host::TruePeakMeter meter(channels);
    unsigned int block = 0;
    for (auto _ : ioState)
    {
        if (block == 0)
        {
            // The rising signal starts again from a fresh meter, so that
            // it never has its loudest passage behind it.
            ioState.PauseTiming();
            meter = VL::Host::TruePeakMeter(channels);
            ioState.ResumeTiming();
        }
        meter.Add(pointers[block].data(), kBlock);
        block = (block + 1) % kBlocks;
    }
    benchmark::DoNotOptimize(meter.GetPeak());
    ioState.SetItemsProcessed(ioState.iterations() * kBlock);
}
BENCHMARK(BM_TruePeak)->Args({2, 0})->Args({2, 1});

} // namespace
