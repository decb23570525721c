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

#include "Host/Automation/ShiftedTimeTransform.h"
#include "Host/Output/SoundFileWriter.h"
#include "Host/Source/SignalAudioSource.h"
#include "Kit/RefCounted.h"
#include "Vorel.h"

using namespace VL;
using namespace VL::Host;

namespace
{

const FrameRate kRate(48000.0);
constexpr unsigned int kBlock = 1024;

// The engine knows the host's tracks and sequences by objects of the host:
// any counted object will do.
class Name : public Kit::RefCounted<Name, QelUnknown>
{
public:
    static constexpr InterfaceID kIID{
        0x3B9F27D4, 0x61A8, 0x4C05, {0x8E, 0x12, 0xD7, 0x4A, 0x90, 0x3C, 0x5B, 0xE1}};
};

InterfaceRef<QelUnknown> NewName()
{
    return InterfaceRef<QelUnknown>(Kit::MakeRef<Name>().Get());
}

// One clip: a source renderer over a tone, a clip renderer (stereo out), and
// the realtime clip item placed at [inStart, inEnd) of the track.
InterfaceRef<IAudioTrackRenderableItem> MakeClip(const InterfaceRef<IAudioRenderContext>& inContext,
                                                 double inFrequency, double inStart, double inEnd)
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
        inContext, kRate, clip, {}, 1.0, kRate,
        InterfaceRef<ITimeTransform>(Kit::MakeRef<ShiftedTimeTransform>(kTime_Zero).Get()), kTime_Zero,
        &item);
    inContext->EndLevel();
    InterfaceRef<IAudioTrackRenderableItem> placed(item);
    const TickTime start = TickTime::FromSeconds(inStart);
    placed->SetPlacement(start, TickTime::FromSeconds(inEnd), start, kRate);
    return placed;
}

} // namespace

int main(int argc, char** argv)
{
    const char* output = argc > 1 ? argv[1] : "two-clips.wav";
    VL::Initialize();

    // 1. The render context: offline, blocks of up to kBlock frames.
    Prefetcher prefetcher;
    InterfaceRef<IAudioRenderContext> context;
    VorelFactory::CreateAudioRenderContext(kBlock, false, false, kTime_Zero, kTime_Zero, 256, kTime_Zero,
                                           &prefetcher, Qel::ImmutableString(), false, false, false, false,
                                           &context);

    // 2. The track: silence before, two clips end to end, silence after.
    std::vector<InterfaceRef<IAudioTrackRenderableItem>> items{
        CreateSilentAudioTrackRenderableItem(TickTime::FromSeconds(-1.0), kTime_Zero, kRate),
        MakeClip(context, 440.0, 0.0, 1.0), MakeClip(context, 660.0, 1.0, 2.0),
        CreateSilentAudioTrackRenderableItem(TickTime::FromSeconds(2.0), TickTime::FromSeconds(3600.0),
                                             kRate)};
    InterfaceRef<IAudioPanProcessor> passThrough;
    VorelFactory::CreateAudioPanProcessorRenderer(context, kRate, kPanProcessorType_NoneStereo, {},
                                                  &passThrough);
    const InterfaceRef<QelUnknown> trackOwner = NewName();
    InterfaceRef<IAudioGenerator> track;
    VorelFactory::CreateAudioClipTrackRenderer(context, kRate, items, trackOwner,
                                               ObjectPtr<AtomicValue>(new AtomicValue(0)), {}, passThrough,
                                               kAudioChannelType_Stereo, &track);

    // 3. The master: a mix track over an inlet that mixes the track in.
    InterfaceRef<IAudioGenerator> inlet;
    VorelFactory::CreateAudioTrackInletRenderer(context, kRate, {trackOwner}, kAudioChannelType_Stereo,
                                                &inlet);
    InterfaceRef<IAudioPanProcessor> masterPan;
    VorelFactory::CreateAudioPanProcessorRenderer(context, kRate, kPanProcessorType_NoneStereo, {},
                                                  &masterPan);
    const InterfaceRef<QelUnknown> masterOwner = NewName();
    InterfaceRef<IAudioGenerator> master;
    VorelFactory::CreateAudioMixTrackRenderer(context, kRate, inlet, masterOwner,
                                              ObjectPtr<AtomicValue>(new AtomicValue(0)), {}, masterPan,
                                              kAudioChannelType_Stereo, &master);

    // 4. The sequence: the group over both, master last, no delays to plan.
    InterfaceRef<IAudioGenerator> sequence;
    const int result = VorelFactory::CreateAudioTrackGroupRenderer(
        context, kRate, {track, master}, std::deque<std::vector<DelayDependency>>{{{0, 1, 0}}, {{1, 1, 0}}},
        {kTime_Zero, kTime_Zero}, kAudioChannelType_Stereo, NewName(), &sequence);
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
