// CompensatingDelay::Process on 2-channel 1024-frame blocks; items/s are
// frames per second. Arg 0: in place (1) or into the delay's own output (0);
// arg 1: the delay in frames. BM_CompensatingDelayPerSample runs the same ring
// one sample at a time (store, read, two masked increments), the baseline of
// the block copies Process uses.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "AudioRender/Delay/CompensatingDelay.h"
#include "Vorel.h"

namespace
{

using namespace VL;

// Times a delay line in two forms over the same kind of input block. The first benchmark
// configures a CompensatingDelay (Init, then SetDelay, then optionally SetInPlace) and times
// Process; the second spells out a ring buffer by hand with a fixed delay of 3000 frames. Fill
// gives both the same samples.
constexpr unsigned int kChannels = 2;
constexpr unsigned int kFrames = 1024;

void Fill(AudioBuffer& ioBuffer)
{
    for (unsigned int c = 0; c < kChannels; ++c)
    {
        for (unsigned int i = 0; i < kFrames; ++i)
        {
            ioBuffer.GetChannel(c)[i] = static_cast<float>((i * 7 + c * 13) % 101) / 101.0f - 0.5f;
        }
    }
    ioBuffer.ClearSilent();
}

void BM_CompensatingDelayProcess(benchmark::State& ioState)
{
    CompensatingDelay delay;
    delay.Init(kFrames, kChannels);
    delay.SetDelay(static_cast<unsigned int>(ioState.range(1)));
    if (ioState.range(0) != 0)
    {
        delay.SetInPlace();
    }
    AudioBuffer block;
    block.Init(kChannels, kFrames);
    Fill(block);
    for (auto _ : ioState)
    {
        // Process returns the buffer that holds the result, which depends on the mode, so the
        // pointer is taken from the call and not assumed to be block.
        AudioBuffer* result = delay.Process(block);
        benchmark::DoNotOptimize(result->GetChannel(0));
        benchmark::ClobberMemory();
    }
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * kFrames);
}
// 300 frames is shorter than a 1024-frame block and 3000 is longer, so both relations of delay to
// block size are timed in each mode.
BENCHMARK(BM_CompensatingDelayProcess)->Args({0, 300})->Args({1, 300})->Args({0, 3000})->Args({1, 3000});

void BM_CompensatingDelayPerSample(benchmark::State& ioState)
{
    const unsigned int size = 4096;
    // Works because size is a power of two: index 4095 + 1 = 4096, and 4096 & 4095 = 0.
    const uint32_t mask = size - 1;
    std::vector<float> ring(kChannels * size, 0.0f);
    AudioBuffer block;
    block.Init(kChannels, kFrames);
    Fill(block);
    AudioBuffer output;
    output.Init(kChannels, kFrames);
    uint32_t write = 0;
    // Starts at 1096 while writing starts at 0, so the read index trails by 3000 frames modulo
    // 4096. The first 3000 outputs are the ring's initial zeros; the next read reaches index 0,
    // the first sample stored.
    uint32_t read = size - 3000;
    for (auto _ : ioState)
    {
        uint32_t w = write;
        uint32_t r = read;
        for (unsigned int c = 0; c < kChannels; ++c)
        {
            float* channelRing = ring.data() + c * size;
            const float* in = block.GetChannel(c);
            float* out = output.GetChannel(c);
            // Each channel restarts from the block's common positions; carrying w and r over would
            // put the second channel 1024 frames ahead.
            w = write;
            r = read;
            for (unsigned int i = 0; i < kFrames; ++i)
            {
                channelRing[w] = in[i];
                out[i] = channelRing[r];
                w = (w + 1) & mask;
                r = (r + 1) & mask;
            }
        }
        // Committed once after all channels, so the shared positions move by one block and not by
        // one block per channel.
        write = w;
        read = r;
        benchmark::DoNotOptimize(output.GetChannel(0));
        benchmark::ClobberMemory();
    }
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * kFrames);
}
BENCHMARK(BM_CompensatingDelayPerSample);

} // namespace
