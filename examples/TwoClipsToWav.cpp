// Builds a sequence of two clips on one track — a 440 Hz tone, then a
// 660 Hz one — through the VorelFactory functions, renders it offline and
// writes it to a WAV file with the reference host's writer.
//
//   vorel_example_twoclipstowav two-clips.wav
//
// The sources are the host's built-in signals (Host/Source/SignalAudioSource);
// a source in memory works the same way (Kit/MemoryAudioSource).

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "Host/Output/SoundFileWriter.h"
#include "Host/Source/SignalAudioSource.h"
#include "Vorel.h"

using namespace VL;
using namespace VL::Host;

namespace
{

const FrameRate kRate(48000.0);
constexpr unsigned int kBlock = 1024;

// One clip: a source renderer over a tone, a clip renderer (stereo out), and
// the realtime clip item that plays it.
InterfaceRef<IAudioGenerator> MakeClip(const InterfaceRef<IAudioRenderContext>& inContext, double inFrequency,
                                       double inStart, double inEnd)
{
    auto tone = Kit::MakeRef<SignalAudioSource>(Signal({.mShape = SignalShape::kSine,
                                                        .mFrequency = inFrequency,
                                                        .mAmplitude = 0.4,
                                                        .mDuration = inEnd - inStart,
                                                        .mNumChannels = 1},
                                                       kRate));
    // Each renderer one level below the one that calls it (the track, then
    // the item, then the clip), so that their scratch buffers are their own.
    inContext->BeginLevel();
    inContext->BeginLevel();
    inContext->BeginLevel();
    InterfaceRef<IAudioGenerator> source;
    VorelFactory::CreateAudioSourceRenderer(inContext, kRate, InterfaceRef<IBufferedAudioSource>(tone.Get()),
                                            kAudioChannelType_Mono, -1, 0.0, {}, &source);
    inContext->EndLevel();
    AudioClipInputMap inputs;
    inputs[source] = AudioClipChannelMap{{0, 0}, {1, 0}}; // mono to both sides
    InterfaceRef<IAudioGenerator> clip;
    VorelFactory::CreateAudioClipRenderer(inContext, kRate, inputs, kAudioChannelType_Stereo, kTime_Zero,
                                          1.0f, 1.0, &clip);
    inContext->EndLevel();
    InterfaceRef<IAudioGenerator> item;
    VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
        inContext, kRate, clip, {}, 1.0, kRate, Kit::IdentityTimeTransform::Make(), kTime_Zero, &item);
    inContext->EndLevel();
    return item;
}

} // namespace

int main(int argc, char** argv)
{
    const char* output = argc > 1 ? argv[1] : "two-clips.wav";
    VL::Initialize();

    // 1. The render context: offline, blocks of up to kBlock frames.
    Kit::RenderContextSettings settings;
    settings.mSampleRate = kRate;
    settings.mMaxFrames = kBlock;
    InterfaceRef<IAudioRenderContext> context;
    Kit::CreateRenderContext(settings, &context);

    // 2. The track: two clips end to end; the builder adds the silence
    // before, after and between.
    Kit::TrackBuilder items(kRate);
    items.Add(MakeClip(context, 440.0, 0.0, 1.0), TickTime::FromSeconds(0.0), TickTime::FromSeconds(1.0));
    items.Add(MakeClip(context, 660.0, 1.0, 2.0), TickTime::FromSeconds(1.0), TickTime::FromSeconds(2.0));
    InterfaceRef<IAudioPanProcessor> passThrough;
    VorelFactory::CreateAudioPanProcessorRenderer(context, kRate, kPanProcessorType_NoneStereo, {},
                                                  &passThrough);
    const InterfaceRef<QelUnknown> trackOwner = Kit::Owner::Make();
    InterfaceRef<IAudioGenerator> track;
    VorelFactory::CreateAudioClipTrackRenderer(context, kRate, items.Build(), trackOwner,
                                               ObjectPtr<AtomicValue>(new AtomicValue(0)), {}, passThrough,
                                               kAudioChannelType_Stereo, &track);

    // 3. The master: a mix track over an inlet that mixes the track in.
    InterfaceRef<IAudioGenerator> inlet;
    VorelFactory::CreateAudioTrackInletRenderer(context, kRate, {trackOwner}, kAudioChannelType_Stereo,
                                                &inlet);
    InterfaceRef<IAudioPanProcessor> masterPan;
    VorelFactory::CreateAudioPanProcessorRenderer(context, kRate, kPanProcessorType_NoneStereo, {},
                                                  &masterPan);
    const InterfaceRef<QelUnknown> masterOwner = Kit::Owner::Make();
    InterfaceRef<IAudioGenerator> master;
    VorelFactory::CreateAudioMixTrackRenderer(context, kRate, inlet, masterOwner,
                                              ObjectPtr<AtomicValue>(new AtomicValue(0)), {}, masterPan,
                                              kAudioChannelType_Stereo, &master);

    // 4. The sequence: the group over both, master last, no delays to plan.
    InterfaceRef<IAudioGenerator> sequence;
    const int result = VorelFactory::CreateAudioTrackGroupRenderer(
        context, kRate, {track, master}, std::deque<std::vector<DelayDependency>>{{{0, 1, 0}}, {{1, 1, 0}}},
        {kTime_Zero, kTime_Zero}, kAudioChannelType_Stereo, Kit::Owner::Make(), &sequence);
    if (IsFailure(result))
    {
        std::fprintf(stderr, "the engine refused the sequence: 0x%08X\n", static_cast<unsigned int>(result));
        return 1;
    }
    context->EndConstruction();
    sequence->Preroll();

    // 5. Render two seconds block by block into the file.
    Outcome<SoundFileWriter> writer =
        SoundFileWriter::Create(output, kRate.GetValue(), 2, {FileType::kWav, SampleFormat::kPcm24});
    if (!writer)
    {
        std::fprintf(stderr, "%s\n", writer.GetError().ToString().c_str());
        return 1;
    }
    AudioBuffer block;
    block.Init(2, kBlock);
    for (long long frame = 0; frame < 2 * 48000; frame += kBlock)
    {
        block.SetNumFrames(static_cast<unsigned int>(std::min<long long>(kBlock, 2 * 48000 - frame)));
        sequence->Render(TickTime(frame, kRate), block, false);
        const float* channels[] = {block.GetChannel(0), block.GetChannel(1)};
        writer->Write(channels, block.GetNumFrames());
    }
    if (std::optional<HostError> error = writer->Commit())
    {
        std::fprintf(stderr, "%s\n", error->ToString().c_str());
        return 1;
    }
    std::printf("wrote %s: two seconds, 440 Hz then 660 Hz\n", output);
    VL::Shutdown();
    return 0;
}
