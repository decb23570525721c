// Builds the smallest whole sequence — a sine source, one clip on one track,
// the track group at the root — renders two seconds of it offline and prints
// the level of each second. The clip lasts one second, so the second half is
// silence.
//
//   cmake --build build --target vorel_example_rendersequence &&
//   ./build/examples/vorel_example_rendersequence

#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "Vorel.h"

using namespace VL;

namespace
{

const FrameRate kRate = kFrameRate_Audio48000;

// Host objects are counted like the engine's: the count starts at 0 and the
// first InterfaceRef takes it to 1; QueryInterface answers the one interface
// and QelUnknown.
template <class Interface>
class HostObject : public Interface
{
public:
    void AddRef() override { mCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() override
    {
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete this;
        }
    }
    int QueryInterface(const InterfaceID& inID, void** outObject) override
    {
        if (outObject == nullptr)
        {
            return kResultNoInterface;
        }
        if (inID == Interface::kIID || inID == QelUnknown::kIID)
        {
            *outObject = static_cast<Interface*>(this);
            AddRef();
            return kResultSuccess;
        }
        *outObject = nullptr;
        return kResultNoInterface;
    }

private:
    std::atomic<int> mCount{0};
};

// A 440 Hz stereo sine at half scale, endless, at the renderer's rate.
class SineSource : public HostObject<IBufferedAudioSource>
{
public:
    int PrefetchFrames(const TickTime&, uint32_t) override { return kResultSuccess; }

    int ReadAudio(const TickTime& inStart, AudioBuffer& ioBuffer, bool) override
    {
        const long long first = inStart.ToFrame64(kRate);
        for (unsigned int frame = 0; frame < ioBuffer.GetNumFrames(); ++frame)
        {
            const double t = static_cast<double>(first + frame) / kRate.GetValue();
            const float sample = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * t));
            for (unsigned int channel = 0; channel < ioBuffer.GetNumChannels(); ++channel)
            {
                ioBuffer.GetChannel(channel)[frame] = sample;
            }
        }
        ioBuffer.ClearSilent();
        return kResultSuccess;
    }
};

// Automation times are render times here.
class IdentityTime : public HostObject<ITimeTransform>
{
public:
    TickTime TransformTime(const TickTime& inTime, int) override { return inTime; }
};

bool Succeeded(int inResult, const char* inWhat)
{
    if (IsFailure(inResult))
    {
        std::fprintf(stderr, "%s failed: 0x%08X\n", inWhat, static_cast<unsigned int>(inResult));
        return false;
    }
    return true;
}

// Builds the graph, leaves first, and returns its root (empty on failure).
InterfaceRef<IAudioGenerator> BuildSequence(const InterfaceRef<IAudioRenderContext>& inContext)
{
    InterfaceRef<IBufferedAudioSource> sine(new SineSource());
    InterfaceRef<QelUnknown> trackOwner(InterfaceRef<QelUnknown>(new IdentityTime()));
    InterfaceRef<QelUnknown> sequenceOwner(InterfaceRef<QelUnknown>(new IdentityTime()));

    // Items are built one level below their track: they render into scratch
    // buffers of their own while the track renders.
    inContext->BeginLevel();
    InterfaceRef<IAudioGenerator> source;
    InterfaceRef<IAudioGenerator> clip;
    const bool leaves =
        Succeeded(VorelFactory::CreateAudioSourceRenderer(inContext, kRate, sine, kAudioChannelType_Stereo,
                                                          -1, 0.0, InterfaceRef<QelUnknown>(), &source),
                  "CreateAudioSourceRenderer") &&
        Succeeded(VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
                      inContext, kRate, source, {}, 1.0, kRate,
                      InterfaceRef<ITimeTransform>(new IdentityTime()), kTime_Zero, &clip),
                  "CreateRealtimeAudioClipTrackItemRenderer");
    inContext->EndLevel();
    if (!leaves)
    {
        return {};
    }
    // The clip covers the first second of the track; the track fills the rest
    // with silence.
    InterfaceRef<IAudioTrackRenderableItem> item(clip);
    item->SetPlacement(kTime_Zero, TickTime(48000, kRate), kTime_Zero, kRate);

    InterfaceRef<IAudioPanProcessor> panner;
    InterfaceRef<IAudioGenerator> track;
    InterfaceRef<IAudioGenerator> group;
    const bool built =
        Succeeded(VorelFactory::CreateAudioPanProcessorRenderer(inContext, kRate,
                                                                kPanProcessorType_NoneStereo, {}, &panner),
                  "CreateAudioPanProcessorRenderer") &&
        Succeeded(VorelFactory::CreateAudioClipTrackRenderer(inContext, kRate, {item}, trackOwner,
                                                             ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
                                                             panner, kAudioChannelType_Stereo, &track),
                  "CreateAudioClipTrackRenderer") &&
        // One track, which is then the master: it renders into the output. Its
        // delay plan has one entry per compensating delay of the track (one
        // per send, then its output); nothing needs delaying here.
        Succeeded(VorelFactory::CreateAudioTrackGroupRenderer(
                      inContext, kRate, {track}, {{DelayDependency()}}, {kTime_Zero},
                      kAudioChannelType_Stereo, sequenceOwner, &group),
                  "CreateAudioTrackGroupRenderer");
    return built ? group : InterfaceRef<IAudioGenerator>();
}

} // namespace

int main()
{
    Initialize();
    int status = 1;
    {
        // An offline render (it need not keep pace) in blocks of 1024 frames,
        // parameters evaluated every 256 frames.
        Prefetcher prefetcher;
        InterfaceRef<IAudioRenderContext> context;
        if (Succeeded(VorelFactory::CreateAudioRenderContext(
                          1024, false, false, kTime_Zero, kTime_Zero, 256, kTime_Zero, &prefetcher,
                          Qel::ImmutableString("example"), false, false, false, false, &context),
                      "CreateAudioRenderContext"))
        {
            InterfaceRef<IAudioGenerator> sequence = BuildSequence(context);
            context->EndConstruction();
            if (sequence)
            {
                AudioBuffer block;
                block.Init(2, 1024);
                double level[2] = {0.0, 0.0};
                for (long long frame = 0; frame < 2 * 48000; frame += 1024)
                {
                    sequence->Render(TickTime(frame, kRate), block, false);
                    for (unsigned int i = 0; i < 1024; ++i)
                    {
                        const double sample = block.GetChannel(0)[i];
                        level[frame + i < 48000 ? 0 : 1] += sample * sample;
                    }
                }
                const double first = std::sqrt(level[0] / 48000.0);
                const double second = std::sqrt(level[1] / 48000.0);
                std::printf("RMS of the first second %.3f, of the second %.3f\n", first, second);
                status = first > 0.3 && second == 0.0 ? 0 : 2;
            }
        }
    }
    Shutdown();
    return status;
}
