// Every panner on 1024-frame blocks; items/s are frames per second. First
// argument 1: aligned buffers (four-wide loops); 0: per-frame loops. The 5.1
// fold-down panners take a second argument, the mixdown type their function
// is chosen by. Parameters are constant, so the gains are computed once and
// the loop is what is timed (the surround panners' LFE filter runs frame by
// frame either way).

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "AudioRender/Automation/ParameterOwnerMixin.h"
#include "Support/KeyframedParameter.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace
{

using namespace VL;

// Each BM_ function hands a panner type, with parameter values or a channel table, to RunPanner,
// which times one Process call per iteration. RunPanner builds a render context and the panner,
// applies the parameters once at time zero, sizes both buffers from the panner's own channel
// types, and then enters the loop. The mixdown type is state held outside the panner, so it has to
// be set before creation and is put to 1 straight afterwards. The registrations at the end supply
// the arguments that RunPanner reads back through range().
constexpr unsigned int kFrames = 1024;

// An empty inTable selects the parameter-driven factory call; a filled one selects the direct
// call, which is not given inParams at all.
void RunPanner(benchmark::State& ioState, PanProcessorType inType, std::vector<float> inParams,
               std::vector<unsigned int> inTable = {})
{
    Test::TestRenderContext context({.mMaxFrames = kFrames});
    std::vector<InterfaceRef<IRenderableAudioComponentParam>> params;
    for (float value : inParams)
    {
        params.emplace_back(Test::KeyframedParameter::Make(value));
    }
    InterfaceRef<IAudioPanProcessor> panner;
    const FrameRate rate(48000.0);
    // The fold-down function is taken when the panner is made.
    const bool foldDown = inType == kPanProcessorType_51ToMono || inType == kPanProcessorType_51ToStereo;
    if (foldDown)
    {
        // range(1) exists for the two fold-down registrations alone, so it must stay inside this
        // branch; the other panners register a single argument.
        AudioChannelMix::Set51MixdownType(static_cast<unsigned int>(ioState.range(1)));
    }
    const int result =
        inTable.empty()
            ? VorelFactory::CreateAudioPanProcessorRenderer(context.Get(), rate, inType, params, &panner)
            : VorelFactory::CreateDirectAudioPanProcessorRenderer(context.Get(), rate, inType, inTable,
                                                                  &panner);
    // Comes before the result is tested, so the failing path also leaves type 1 behind for the
    // next benchmark.
    AudioChannelMix::Set51MixdownType(1);
    if (IsFailure(result))
    {
        ioState.SkipWithError("panner not created");
        return;
    }
    // A panner that does not offer ParameterOwnerMixin yields an empty reference here and skips
    // the update.
    if (InterfaceRef<ParameterOwnerMixin> owner{panner})
    {
        owner->UpdateParameters(kTime_Zero);
    }
    const int alignment = ioState.range(0) != 0 ? 16 : -4;
    AudioBuffer input(alignment);
    AudioBuffer output(alignment);
    input.Init(GetNumChannels(panner->GetInputChannelType()), kFrames);
    output.Init(GetNumChannels(panner->GetOutputChannelType()), kFrames);
    for (unsigned int c = 0; c < input.GetNumChannels(); ++c)
    {
        for (unsigned int i = 0; i < kFrames; ++i)
        {
            // A repeatable pattern between -0.5 and just under 0.49 that repeats after 97 frames.
            // For c = 1 and i = 10, 137 % 97 = 40, which gives 40 / 97 - 0.5, about -0.088.
            input.GetChannel(c)[i] = static_cast<float>((i * 13 + c * 7) % 97) / 97.0f - 0.5f;
        }
    }
    input.ClearSilent();
    for (auto _ : ioState)
    {
        panner->Process(input, output);
        benchmark::DoNotOptimize(output.GetChannel(0));
        benchmark::ClobberMemory();
    }
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * kFrames);
}

void BM_PannerStereoToStereo(benchmark::State& ioState)
{
    RunPanner(ioState, kPanProcessorType_StereoToStereo, {0.3f});
}
void BM_PannerMonoToStereo(benchmark::State& ioState)
{
    RunPanner(ioState, kPanProcessorType_MonoToStereo, {0.3f});
}
void BM_PannerStereoToMono(benchmark::State& ioState)
{
    RunPanner(ioState, kPanProcessorType_StereoToMono, {});
}
void BM_PannerMonoTo51(benchmark::State& ioState)
{
    RunPanner(ioState, kPanProcessorType_MonoTo51, {0.3f, 0.4f, 0.5f, 1.0f});
}
void BM_PannerStereoTo51(benchmark::State& ioState)
{
    RunPanner(ioState, kPanProcessorType_StereoTo51, {0.3f, 0.4f, 0.5f, 1.0f});
}
void BM_Panner51ToMono(benchmark::State& ioState)
{
    RunPanner(ioState, kPanProcessorType_51ToMono, {});
}
void BM_Panner51ToStereo(benchmark::State& ioState)
{
    RunPanner(ioState, kPanProcessorType_51ToStereo, {});
}
void BM_PannerMonoTo16Channel(benchmark::State& ioState)
{
    // The table holds one entry per input channel: one here for mono, two for stereo and six for
    // 5.1.
    RunPanner(ioState, kPanProcessorType_MonoTo16Channel, {}, {3});
}
void BM_PannerStereoTo16Channel(benchmark::State& ioState)
{
    RunPanner(ioState, kPanProcessorType_StereoTo16Channel, {}, {4, 5});
}
void BM_Panner51To16Channel(benchmark::State& ioState)
{
    RunPanner(ioState, kPanProcessorType_51To16Channel, {}, {0, 1, 2, 3, 4, 5});
}

BENCHMARK(BM_PannerStereoToStereo)->Arg(1)->Arg(0);
BENCHMARK(BM_PannerMonoToStereo)->Arg(1)->Arg(0);
BENCHMARK(BM_PannerStereoToMono)->Arg(1)->Arg(0);
BENCHMARK(BM_PannerMonoTo51)->Arg(1)->Arg(0);
BENCHMARK(BM_PannerStereoTo51)->Arg(1)->Arg(0);
// Mixdown types 1 front, 2 front and rear, 3 front and LFE, 4 all.
BENCHMARK(BM_Panner51ToMono)->ArgsProduct({{1, 0}, {1, 2, 3, 4}});
BENCHMARK(BM_Panner51ToStereo)->ArgsProduct({{1, 0}, {1, 2, 3, 4}});
BENCHMARK(BM_PannerMonoTo16Channel)->Arg(1);
BENCHMARK(BM_PannerStereoTo16Channel)->Arg(1);
BENCHMARK(BM_Panner51To16Channel)->Arg(1);

} // namespace
