// The hot AudioBuffer operations on 2-channel 1024-frame blocks; items/s are
// frames per second. Arg 1: 16-byte-aligned buffers (four-wide path); arg 0:
// buffers built with alignment -4 (per-sample path, the shells' case).
// BM_AudioBufferKernel<...> times the kernels directly (see there).

#include <benchmark/benchmark.h>

#include "AudioBuffer/AudioBufferKernels.h"
#include "Vorel.h"

namespace
{

using namespace VL;

// Each benchmark builds a filled source and destination pair before its timed loop, applies one
// operation to the same pair on each pass, then hands the destination to a shared closing step
// that keeps the results observable and sets the throughput. Three benchmarks go through
// AudioBuffer's own operations. The templated one fetches raw channel pointers and picks a kernel
// by template argument and a variant by run-time argument.
constexpr unsigned int kChannels = 2;
constexpr unsigned int kFrames = 1024;

// Both buffers take the same alignment, so an operation never sees one aligned and one unaligned
// operand. Init must come before the fill, which writes through the channel pointers.
struct Buffers
{
    explicit Buffers(bool inAligned) : mSource(inAligned ? 16 : -4), mDestination(inAligned ? 16 : -4)
    {
        mSource.Init(kChannels, kFrames);
        mDestination.Init(kChannels, kFrames);
        for (unsigned int c = 0; c < kChannels; ++c)
        {
            for (unsigned int i = 0; i < kFrames; ++i)
            {
                // Yields a repeatable pattern from -0.5 to about 0.49. Frame 0 gives -0.5 in
                // channel 0 and 13 / 101 - 0.5, about -0.37, in channel 1, so the channels differ.
                mSource.GetChannel(c)[i] = static_cast<float>((i * 7 + c * 13) % 101) / 101.0f - 0.5f;
                mDestination.GetChannel(c)[i] = static_cast<float>((i * 5 + c * 3) % 89) / 89.0f - 0.5f;
            }
        }
        mSource.ClearSilent();
        mDestination.ClearSilent();
    }
    AudioBuffer mSource;
    AudioBuffer mDestination;
};

// Call after the timed loop, when the iteration count is final. A frame counts once however many
// channels it has: 1000 iterations give 1,024,000 items, not 2,048,000.
void Finish(benchmark::State& ioState, const AudioBuffer& inDestination)
{
    benchmark::DoNotOptimize(inDestination.GetChannel(0));
    benchmark::ClobberMemory();
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * kFrames);
}

void BM_AudioBufferMix(benchmark::State& ioState)
{
    Buffers buffers(ioState.range(0) != 0);
    for (auto _ : ioState)
    {
        buffers.mDestination.Mix(buffers.mSource);
        benchmark::ClobberMemory();
    }
    Finish(ioState, buffers.mDestination);
}
BENCHMARK(BM_AudioBufferMix)->ArgName("aligned")->Arg(1)->Arg(0);

// A gain whose repeated use neither overflows nor flushes to denormals.
void BM_AudioBufferGain(benchmark::State& ioState)
{
    Buffers buffers(ioState.range(0) != 0);
    float gain = 0.5f;
    for (auto _ : ioState)
    {
        // Works in place, so each pass scales the previous result. The two gains multiply to 1,
        // which brings the samples back to their starting values after every second pass.
        buffers.mDestination *= gain;
        gain = 2.5f - gain; // alternates 0.5, 2.0
        benchmark::ClobberMemory();
    }
    Finish(ioState, buffers.mDestination);
}
BENCHMARK(BM_AudioBufferGain)->ArgName("aligned")->Arg(1)->Arg(0);

void BM_AudioBufferCopyFromScale(benchmark::State& ioState)
{
    Buffers buffers(ioState.range(0) != 0);
    for (auto _ : ioState)
    {
        buffers.mDestination.CopyFromScale(buffers.mSource, 0.75f);
        benchmark::ClobberMemory();
    }
    Finish(ioState, buffers.mDestination);
}
BENCHMARK(BM_AudioBufferCopyFromScale)->ArgName("aligned")->Arg(1)->Arg(0);

// The kernels themselves on aligned storage. Arg 2: the SSE2 kernel; 1: its
// scalar twin as the compiler builds it (GCC -O3 vectorises it with unaligned
// loads); 0: a per-sample loop kept scalar, the arithmetic the four-wide path
// replaces.
enum class Kernel
{
    kMix,
    kGain,
    kCopyScale
};

#if defined(__GNUC__) && !defined(__clang__)
// Clang also defines __GNUC__, hence the explicit exclusion. Compilers other than GCC get an empty
// macro and build the loop under their ordinary optimisation settings.
#define VL_BENCH_NO_VECTORIZE __attribute__((optimize("no-tree-vectorize")))
#else
#define VL_BENCH_NO_VECTORIZE
#endif

VL_BENCH_NO_VECTORIZE void PerSample(Kernel inKernel, float* ioDestination, const float* inSource,
                                     float inGain, unsigned int inCount)
{
    for (unsigned int i = 0; i < inCount; ++i)
    {
        switch (inKernel)
        {
        case Kernel::kMix:
            // Accumulates from pass to pass: frame 0 of channel 0 starts at -0.5 and gains -0.5
            // each time, giving -1.0, then -1.5.
            ioDestination[i] += inSource[i];
            break;
        case Kernel::kGain:
            ioDestination[i] *= inGain;
            break;
        case Kernel::kCopyScale:
            // Overwrites the destination from an unchanged source, so nothing builds up between
            // passes.
            ioDestination[i] = inGain * inSource[i];
            break;
        }
    }
}

template <Kernel kKernel>
void BM_AudioBufferKernel(benchmark::State& ioState)
{
    // Every variant runs on the same kind of buffer, which leaves the loop itself as the
    // difference being measured.
    Buffers buffers(true);
    const int64_t variant = ioState.range(0);
    float gain = 0.5f;
    for (auto _ : ioState)
    {
        gain = 2.5f - gain; // alternates 2.0, 0.5: repeated gains stay exact
        // Makes the compiler treat the gain as unknown, so it cannot fold the two alternating
        // values into the kernels. The flip sits outside the channel loop, so both channels get
        // the same gain.
        benchmark::DoNotOptimize(gain);
        for (unsigned int c = 0; c < kChannels; ++c)
        {
            float* destination = buffers.mDestination.GetChannel(c);
            const float* source = buffers.mSource.GetChannel(c);
            if (variant == 0)
            {
                PerSample(kKernel, destination, source, gain, kFrames);
            }
            else if (kKernel == Kernel::kMix)
            {
                (variant == 2 ? Detail::MixSSE2 : Detail::MixScalar)(destination, source, kFrames);
            }
            else if (kKernel == Kernel::kGain)
            {
                (variant == 2 ? Detail::ScaleSSE2 : Detail::ScaleScalar)(destination, gain, kFrames);
            }
            else
            {
                (variant == 2 ? Detail::CopyScaleSSE2 : Detail::CopyScaleScalar)(destination, source, gain,
                                                                                 kFrames);
            }
        }
        benchmark::ClobberMemory();
    }
    Finish(ioState, buffers.mDestination);
}
BENCHMARK(BM_AudioBufferKernel<Kernel::kMix>)->ArgName("variant")->Arg(2)->Arg(1)->Arg(0);
BENCHMARK(BM_AudioBufferKernel<Kernel::kGain>)->ArgName("variant")->Arg(2)->Arg(1)->Arg(0);
BENCHMARK(BM_AudioBufferKernel<Kernel::kCopyScale>)->ArgName("variant")->Arg(2)->Arg(1)->Arg(0);

} // namespace
