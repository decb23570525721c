// Buffer kernels and channel fold-downs beside a memcpy of the same bytes,
// in cache (1024 frames) and out of it (1 M frames), on aligned buffers;
// items/s are frames per second. The memcpy of a case copies as many
// channels as the kernel's wider side (Kernel/<frames>/memcpy_<channels>ch).

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "Vorel.h"

namespace
{

using namespace VL;

// Gives repeatable samples from -0.5 up to 100/101 - 0.5, about 0.49. Channel 1, frame 0 with seed
// 1 gives 14 / 101 - 0.5, about -0.361. Different seeds keep the source and destination from
// holding equal data.
void Fill(AudioBuffer& ioBuffer, unsigned int inSeed)
{
    for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
    {
        float* samples = ioBuffer.GetChannel(c);
        for (unsigned int i = 0; i < ioBuffer.GetMaxFrames(); ++i)
        {
            samples[i] = static_cast<float>((i * 7 + c * 13 + inSeed) % 101) / 101.0f - 0.5f;
        }
    }
    // The samples went in through raw channel pointers, so the silent mark is cleared explicitly.
    ioBuffer.ClearSilent();
}

enum class Kind
{
    kMix,
    kGain,
    kCopyScale,
    kFold
};

// Times one kernel chosen by inKind. inFold is called for kFold only, so the other kinds may pass
// nullptr. The destination is not refilled between iterations, and the switch sits inside the
// timed loop.
void RunKernel(benchmark::State& ioState, Kind inKind, unsigned int inFrames,
               AudioChannelMix::MixFunction inFold, unsigned int inIn, unsigned int inOut)
{
    AudioBuffer source;
    AudioBuffer destination;
    source.Init(inIn, inFrames);
    destination.Init(inOut, inFrames);
    Fill(source, 1);
    Fill(destination, 2);
    float gain = 0.5f;
    for (auto _ : ioState)
    {
        switch (inKind)
        {
        case Kind::kMix:
            destination.Mix(source);
            break;
        case Kind::kGain:
            // The first pass uses 2.5 - 0.5 = 2.0 and the next 2.5 - 2.0 = 0.5, so two passes
            // multiply to 1. A constant 0.5 would shrink the samples towards denormals and zero.
            gain = 2.5f - gain; // alternates 2.0, 0.5: repeated gains stay exact
            destination *= gain;
            break;
        case Kind::kCopyScale:
            destination.CopyFromScale(source, 0.75f);
            break;
        case Kind::kFold:
            inFold(source, destination);
            break;
        }
        // Together these two calls make the written samples count as observed, so the compiler
        // cannot drop the work.
        benchmark::DoNotOptimize(destination.GetChannel(0));
        benchmark::ClobberMemory();
    }
    // Counted in 64 bits: 4096 iterations of 1048576 frames are already 2^32.
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * inFrames);
}

// Copies channel by channel, as each channel has its own pointer. The source alone needs filling,
// since the destination is overwritten in full.
void RunMemcpy(benchmark::State& ioState, unsigned int inFrames, unsigned int inChannels)
{
    AudioBuffer source;
    AudioBuffer destination;
    source.Init(inChannels, inFrames);
    destination.Init(inChannels, inFrames);
    Fill(source, 1);
    for (auto _ : ioState)
    {
        for (unsigned int c = 0; c < inChannels; ++c)
        {
            std::memcpy(destination.GetChannel(c), source.GetChannel(c), sizeof(float) * inFrames);
        }
        benchmark::DoNotOptimize(destination.GetChannel(0));
        benchmark::ClobberMemory();
    }
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * inFrames);
}

int RegisterAll()
{
    using namespace AudioChannelMix;
    // One channel takes 4 KiB at the small size and 4 MiB at the large one.
    for (unsigned int frames : {1024u, 1048576u})
    {
        const std::string prefix = "Kernel/" + std::to_string(frames) + "/";
        for (unsigned int channels : {2u, 6u})
        {
            benchmark::RegisterBenchmark((prefix + "memcpy_" + std::to_string(channels) + "ch").c_str(),
                                         RunMemcpy, frames, channels);
        }
        benchmark::RegisterBenchmark((prefix + "Mix_2ch").c_str(), RunKernel, Kind::kMix, frames, nullptr, 2u,
                                     2u);
        benchmark::RegisterBenchmark((prefix + "Gain_2ch").c_str(), RunKernel, Kind::kGain, frames, nullptr,
                                     2u, 2u);
        benchmark::RegisterBenchmark((prefix + "CopyFromScale_2ch").c_str(), RunKernel, Kind::kCopyScale,
                                     frames, nullptr, 2u, 2u);
        benchmark::RegisterBenchmark((prefix + "MonoToStereo_2ch").c_str(), RunKernel, Kind::kFold, frames,
                                     &ACMMonoToStereoDefault, 1u, 2u);
        benchmark::RegisterBenchmark((prefix + "StereoToMono_2ch").c_str(), RunKernel, Kind::kFold, frames,
                                     &ACMStereoToMonoDefault, 2u, 1u);
        benchmark::RegisterBenchmark((prefix + "51FrontRearLFEToStereo_6ch").c_str(), RunKernel, Kind::kFold,
                                     frames, &ACM51FrontRearLFEToStereo, 6u, 2u);
    }
    return 0;
}

// Initializing this constant is what runs the registration; the value itself carries nothing.
const int kRegistered = RegisterAll();

} // namespace
