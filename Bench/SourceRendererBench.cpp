// The leaves of a graph on 512-frame stereo blocks; items/s are frames per
// second. The host source copies from a second of audio held in memory, as a
// host's decoded cache would, so the figures are the renderers' cost over a
// plain copy. BM_SourceRenderer arg 0: -1 renders all channels, 1 picks the
// second channel through the scratch buffer (mono output). BM_ClipOverSource
// is a stereo clip renderer mapping both channels of a source renderer, the
// usual shape of a clip on a track.

#include <algorithm>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "AudioBuffer/AudioBuffer.h"
#include "ObjectModel.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace
{

using namespace VL;

const FrameRate kRate(48000.0);
constexpr unsigned int kFrames = 512;
constexpr unsigned int kSourceFrames = 48000;

class MemoryBufferedSource : public Detail::RefCountedObject<MemoryBufferedSource, IBufferedAudioSource>
{
public:
    static constexpr InterfaceID kIID{
        0x328FB6F9, 0x30A6, 0x4353, {0xBE, 0xBC, 0xE9, 0x2C, 0x3D, 0xCB, 0x04, 0x1F}};

    MemoryBufferedSource()
    {
        mAudio.Init(2, kSourceFrames);
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int i = 0; i < kSourceFrames; ++i)
            {
                mAudio.GetChannel(c)[i] = static_cast<float>((i * 7 + c * 13) % 101) / 101.0f - 0.5f;
            }
        }
    }

    int PrefetchFrames(const TickTime&, uint32_t) override { return kResultSuccess; }

    int ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool) override
    {
        const unsigned int numFrames = ioBuffer.GetNumFrames();
        const unsigned int channels = std::min(ioBuffer.GetNumChannels(), 2u);
        unsigned int position = static_cast<unsigned int>(inStart.ToFrame64(kRate) % kSourceFrames);
        for (unsigned int done = 0; done < numFrames;)
        {
            const unsigned int run = std::min(numFrames - done, kSourceFrames - position);
            for (unsigned int c = 0; c < channels; ++c)
            {
                std::copy_n(mAudio.GetChannel(c) + position, run, ioBuffer.GetChannel(c) + done);
            }
            done += run;
            position = 0;
        }
        ioBuffer.ClearSilent();
        return kResultSuccess;
    }

private:
    AudioBuffer mAudio;
};

InterfaceRef<IAudioGenerator> MakeSourceRenderer(const VL::Test::TestRenderContext& inContext,
                                                 int inChannelIndex)
{
    InterfaceRef<IAudioGenerator> renderer;
    VorelFactory::CreateAudioSourceRenderer(inContext.Get(), kRate,
                                            InterfaceRef<IBufferedAudioSource>(new MemoryBufferedSource()),
                                            kAudioChannelType_Stereo, inChannelIndex, 0.0, {}, &renderer);
    return renderer;
}

void RenderBlocks(benchmark::State& ioState, IAudioGenerator& ioRenderer, unsigned int inChannels)
{
    AudioBuffer block;
    block.Init(inChannels, kFrames);
    int64_t frame = 0;
    for (auto _ : ioState)
    {
        ioRenderer.Render(TickTime(frame, kRate), block, false);
        benchmark::DoNotOptimize(block.GetChannel(0));
        benchmark::ClobberMemory();
        frame += kFrames;
    }
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations()) * kFrames);
}

void BM_SourceRenderer(benchmark::State& ioState)
{
    VL::Test::TestRenderContext context({.mMaxFrames = kFrames, .mIsRealtime = false});
    const int channelIndex = static_cast<int>(ioState.range(0));
    InterfaceRef<IAudioGenerator> renderer = MakeSourceRenderer(context, channelIndex);
    RenderBlocks(ioState, *renderer, channelIndex < 0 ? 2 : 1);
}
BENCHMARK(BM_SourceRenderer)->Arg(-1)->Arg(1);

void BM_ClipOverSource(benchmark::State& ioState)
{
    VL::Test::TestRenderContext context({.mMaxFrames = kFrames, .mIsRealtime = false});
    // The clip's inputs sit one level below it, so that their scratch buffers
    // are not the clip's.
    context.Get()->BeginLevel();
    InterfaceRef<IAudioGenerator> source = MakeSourceRenderer(context, -1);
    context.Get()->EndLevel();
    AudioClipInputMap inputs;
    AudioClipChannelMap channels;
    channels.emplace(0, 0);
    channels.emplace(1, 1);
    inputs.emplace(source, channels);
    InterfaceRef<IAudioGenerator> clip;
    VorelFactory::CreateAudioClipRenderer(context.Get(), kRate, inputs, kAudioChannelType_Stereo, kTime_Zero,
                                          1.0f, 1.0, &clip);
    context.Get()->EndConstruction();
    RenderBlocks(ioState, *clip, 2);
}
BENCHMARK(BM_ClipOverSource);

} // namespace
