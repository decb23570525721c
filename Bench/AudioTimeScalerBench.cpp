// The time scaler, stereo, 1024-frame output blocks through the calling
// protocol at 48 kHz with the library's arguments (N 2048, window mode 1);
// items/s are output frames per second. Arg: r x 100.

#include <cmath>

#include <benchmark/benchmark.h>

#include "AudioTimeScaler/AudioTimeScalerFactory.h"
#include "Vorel.h"

namespace
{

using namespace VL;

constexpr unsigned int kFrames = 1024;

void BM_TimeScalerStereo(benchmark::State& ioState)
{
    const double ratio = static_cast<double>(ioState.range(0)) / 100.0;
    InterfaceRef<IAudioTimeScalerFactory> factory(new AudioTimeScalerFactory());
    InterfaceRef<IAudioTimeScaler> scaler = factory->CreateAudioTimeScaler(Tessel::kRenderQuality_High);
    scaler->Init(ratio, FrameRate(48000.0), 2, 1.0, 2048, 1);
    AudioBuffer input;
    input.Init(2, scaler->GetMaxInputFrameCount(kFrames));
    for (unsigned int c = 0; c < 2; ++c)
    {
        for (unsigned int i = 0; i < input.GetMaxFrames(); ++i)
        {
            input.GetChannel(c)[i] = static_cast<float>(0.5 * std::sin(0.13 * i + c));
        }
    }
    AudioBuffer output;
    output.Init(2, kFrames);
    // Past the start-up request, so that the loop times the steady state.
    scaler->Process(input, output, scaler->GetInputFrameCount(kFrames), kFrames);
    for (auto _ : ioState)
    {
        const unsigned int m = scaler->GetInputFrameCount(kFrames);
        scaler->Process(input, output, m, kFrames);
        benchmark::DoNotOptimize(output.GetChannel(0));
        benchmark::ClobberMemory();
    }
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * kFrames);
}

} // namespace

BENCHMARK(BM_TimeScalerStereo)->Arg(80)->Arg(200);
