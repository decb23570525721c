// Resamplers on 1024-frame output blocks through the calling protocol;
// items/s are output frames per second. Arg: channel count (1 or 2).
// The general resamplers convert 44.1 -> 48 kHz; the exact converters
// 24 -> 48 kHz (1:2) and 32 -> 48 kHz (2:3).

#include <cmath>

#include <benchmark/benchmark.h>

#include "AudioResampler/AudioResamplerSinc.h"
#include "Vorel.h"

namespace
{

using namespace VL;

// Times resamplers through one shared loop, TimeBlocks, which asks how many input frames the next
// block needs and then processes that many. RunGeneral and RunSpecialized get their resampler from
// the factory, while the kernel comparison constructs the sinc class directly because it has to
// call SetKernel on it. All three set the resampler up first, then fill an input buffer larger
// than one block can need, and leave the loop to TimeBlocks. The input is not advanced between
// blocks: each one reads the same buffer from its start.
constexpr unsigned int kFrames = 1024;

void FillInput(AudioBuffer& ioInput)
{
    for (unsigned int c = 0; c < ioInput.GetNumChannels(); ++c)
    {
        for (unsigned int i = 0; i < ioInput.GetMaxFrames(); ++i)
        {
            // The channel index shifts the phase by one radian, so stereo channels carry different
            // samples.
            ioInput.GetChannel(c)[i] = static_cast<float>(std::sin(0.01 * i + c));
        }
    }
}

// The timed loop: one block of the calling protocol per iteration.
template <class Resampler>
void TimeBlocks(benchmark::State& ioState, Resampler& ioResampler, const AudioBuffer& inInput,
                AudioBuffer& outOutput)
{
    for (auto _ : ioState)
    {
        // Asked anew for each block because the count need not be constant: 1024 output frames at
        // 44.1 -> 48 kHz correspond to 940.8 input frames, which no fixed whole number matches.
        const unsigned int m = ioResampler.GetInputFrameCount(kFrames);
        ioResampler.Process(inInput, outOutput, m, kFrames);
        benchmark::DoNotOptimize(outOutput.GetChannel(0));
        benchmark::ClobberMemory();
    }
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * kFrames);
}

void RunGeneral(benchmark::State& ioState, int inQuality, bool inHighQuality)
{
    const auto channels = static_cast<unsigned int>(ioState.range(0));
    InterfaceRef<IAudioResampler> resampler =
        AudioResamplerFactory::CreateAudioResampler(static_cast<RenderQuality>(inQuality));
    resampler->Init(FrameRate(44100.0), FrameRate(48000.0), channels, inHighQuality);
    AudioBuffer input;
    // Far above the roughly 941 frames a block consumes at this ratio, with room left for extra
    // frames requested at the start.
    input.Init(channels, 8192);
    FillInput(input);
    AudioBuffer output;
    output.Init(channels, kFrames);
    TimeBlocks(ioState, *resampler, input, output);
}

void BM_ResamplerLinear(benchmark::State& ioState)
{
    RunGeneral(ioState, 1, false);
}
void BM_ResamplerCubic(benchmark::State& ioState)
{
    RunGeneral(ioState, 3, false);
}
void BM_ResamplerSinc(benchmark::State& ioState)
{
    RunGeneral(ioState, 4, false);
}
void BM_ResamplerSincHighQuality(benchmark::State& ioState)
{
    RunGeneral(ioState, 4, true);
}

// The sinc's frame kernels side by side, stereo 44.1 -> 48 kHz. Arg 0: the
// kernel (0 one frame at a time, 1 SSE2, 2 AVX2); arg 1: high quality.
void BM_ResamplerSincKernel(benchmark::State& ioState)
{
    InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
    sinc->Init(FrameRate(44100.0), FrameRate(48000.0), 2, ioState.range(1) != 0);
    const auto kernel = static_cast<AudioResamplerSinc::Kernel>(ioState.range(0));
    // Tested before SetKernel, so that a machine lacking the instruction set reports a skipped run
    // instead of selecting that kernel.
    if (!AudioResamplerSinc::IsKernelAvailable(kernel))
    {
        ioState.SkipWithError("kernel not available here");
        return;
    }
    sinc->SetKernel(kernel);
    AudioBuffer input;
    input.Init(2, 8192);
    FillInput(input);
    AudioBuffer output;
    output.Init(2, kFrames);
    TimeBlocks(ioState, *sinc, input, output);
}

void RunSpecialized(benchmark::State& ioState, double inSource)
{
    const auto channels = static_cast<unsigned int>(ioState.range(0));
    InterfaceRef<IAudioResamplerSpecialized> resampler =
        AudioResamplerFactory::CreateSpecializedResampler(FrameRate(inSource), FrameRate(48000.0), channels);
    AudioBuffer input;
    // The exact ratios need about 512 frames (1:2) or 683 frames (2:3) per block, so a smaller
    // buffer than in RunGeneral is enough.
    input.Init(channels, 2048);
    FillInput(input);
    AudioBuffer output;
    output.Init(channels, kFrames);
    TimeBlocks(ioState, *resampler, input, output);
}

void BM_Resampler1to2Specialized(benchmark::State& ioState)
{
    RunSpecialized(ioState, 24000.0);
}
void BM_Resampler2to3Specialized(benchmark::State& ioState)
{
    RunSpecialized(ioState, 32000.0);
}

} // namespace

BENCHMARK(BM_ResamplerLinear)->Arg(1)->Arg(2);
BENCHMARK(BM_ResamplerCubic)->Arg(1)->Arg(2);
BENCHMARK(BM_ResamplerSinc)->Arg(1)->Arg(2);
BENCHMARK(BM_ResamplerSincHighQuality)->Arg(1)->Arg(2);
// Three kernels times two quality settings give six runs.
BENCHMARK(BM_ResamplerSincKernel)->ArgNames({"kernel", "hq"})->ArgsProduct({{2, 1, 0}, {0, 1}});
BENCHMARK(BM_Resampler1to2Specialized)->Arg(1)->Arg(2);
BENCHMARK(BM_Resampler2to3Specialized)->Arg(1)->Arg(2);
