// A two-track sequence built with the kit, without a host class of its own:
//
//   music  clip A (0.8) from 0 s, clip B (0.4) from 1 s, a linear crossfade
//          from 0.9 s to 1.1 s; a fader that steps from 1.0 to 0.5 at 1.5 s;
//          a balance towards the left (position 0.25); a send at 0.25 to the bus
//   voice  one clip (0.1) from 0.5 s to 1.4 s
//   bus    what the music sends
//   master the music, the voice and the bus
//
// The clips hold constant levels, so every output frame can be checked
// against the arithmetic; the program renders two seconds offline, checks
// them and prints what it measured. Exit status 0 when every check holds.
//
//   cmake --build build --target vorel_example_rendersequence &&
//   ./build/examples/vorel_example_rendersequence

#include <cmath>
#include <cstdio>
#include <vector>

#include "Vorel.h"

using namespace VL;

namespace
{

const FrameRate kRate(48000.0);
constexpr unsigned int kBlock = 1024;
constexpr double kSeconds = 2.0;

TickTime At(double inSeconds)
{
    return TickTime::FromSeconds(inSeconds);
}

InterfaceRef<IRenderableAudioComponentParam> Constant(float inValue)
{
    return InterfaceRef<IRenderableAudioComponentParam>(
        Kit::AutomationParameter::MakeConstant(inValue).Get());
}

// A source renderer over a constant stereo signal of inSeconds, two levels
// below the track (the clip item that plays it sits one level below), and
// that item, its own time zero at the clip's start.
InterfaceRef<IAudioGenerator> ClipItem(const InterfaceRef<IAudioRenderContext>& inContext, float inLevel,
                                       double inSeconds)
{
    const auto frames = static_cast<std::size_t>(inSeconds * kRate.GetValue());
    InterfaceRef<IBufferedAudioSource> audio(
        Kit::MemoryAudioSource::MakePlanar(
            {std::vector<float>(frames, inLevel), std::vector<float>(frames, inLevel)}, kRate)
            .Get());
    InterfaceRef<IAudioGenerator> source;
    InterfaceRef<IAudioGenerator> item;
    inContext->BeginLevel();
    inContext->BeginLevel();
    VorelFactory::CreateAudioSourceRenderer(inContext, kRate, audio, kAudioChannelType_Stereo, -1, 0.0, {},
                                            &source);
    inContext->EndLevel();
    VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
        inContext, kRate, source, {}, 1.0, kRate, Kit::IdentityTimeTransform::Make(), kTime_Zero, &item);
    inContext->EndLevel();
    return item;
}

InterfaceRef<IAudioPanProcessor>
Panner(const InterfaceRef<IAudioRenderContext>& inContext, PanProcessorType inType,
       const std::vector<InterfaceRef<IRenderableAudioComponentParam>>& inParams)
{
    InterfaceRef<IAudioPanProcessor> panner;
    VorelFactory::CreateAudioPanProcessorRenderer(inContext, kRate, inType, inParams, &panner);
    return panner;
}

// The gain of the music's fader at inSeconds, away from its step.
double Fader(double inSeconds)
{
    return inSeconds < 1.5 ? 1.0 : 0.5;
}

// Clip A, the crossfade, clip B, as the music track plays them.
double Music(double inSeconds)
{
    if (inSeconds < 0.9)
    {
        return 0.8;
    }
    if (inSeconds < 1.1)
    {
        const double p = (inSeconds - 0.9) / 0.2;
        return 0.8 * (1.0 - p) + 0.4 * p;
    }
    return 0.4;
}

} // namespace

int main()
{
    Initialize();
    int failures = 0;
    {
        Kit::RenderContextSettings settings;
        settings.mSampleRate = kRate;
        settings.mMaxFrames = kBlock;
        InterfaceRef<IAudioRenderContext> context;
        Kit::CreateRenderContext(settings, &context);

        // The music track: both clips, and the crossfade's own instances of
        // them one level further down.
        Kit::TrackBuilder music(kRate);
        music.Add(ClipItem(context, 0.8f, 1.1), At(0.0), At(0.9));
        music.Add(ClipItem(context, 0.4f, 1.1), At(1.1), At(2.0), At(0.9));
        InterfaceRef<IAudioGenerator> crossfade;
        context->BeginLevel();
        const InterfaceRef<IAudioGenerator> fadeA = ClipItem(context, 0.8f, 1.1);
        const InterfaceRef<IAudioGenerator> fadeB = ClipItem(context, 0.4f, 1.1);
        VorelFactory::CreateAudioTransitionRenderer(
            context, kRate,
            InterfaceRef<IAudioTransition>(
                Kit::MakeRef<Kit::CrossfadeTransition>(Kit::TransitionCurve::kLinear).Get()),
            fadeA, fadeB, At(0.0), At(0.9), At(0.9), At(0.2), &crossfade);
        context->EndLevel();
        music.Add(crossfade, At(0.9), At(1.1));

        const InterfaceRef<QelUnknown> musicOwner = Kit::Owner::Make();
        const InterfaceRef<QelUnknown> voiceOwner = Kit::Owner::Make();
        const InterfaceRef<QelUnknown> sendOwner = Kit::Owner::Make();
        const InterfaceRef<QelUnknown> busOwner = Kit::Owner::Make();
        const InterfaceRef<QelUnknown> masterOwner = Kit::Owner::Make();
        const InterfaceRef<QelUnknown> sequenceOwner = Kit::Owner::Make();

        // The fader holds 1.0, then 0.5 from 1.5 s; the send taps after it.
        InterfaceRef<IAudioProcessor> fader;
        VorelFactory::CreateAudioFaderRenderer(
            context, kRate,
            {InterfaceRef<IRenderableAudioComponentParam>(
                 Kit::AutomationParameter::MakeKeyframed(
                     {{At(0.0), 1.0f, Kit::Interpolation::kHold}, {At(1.5), 0.5f, Kit::Interpolation::kHold}})
                     .Get()),
             Constant(0.0f)},
            &fader);
        InterfaceRef<IAudioProcessor> send;
        VorelFactory::CreateAudioSendRenderer(context, kRate, sendOwner, {Constant(0.25f), Constant(0.0f)},
                                              Panner(context, kPanProcessorType_NoneStereo, {}), &send);
        // Stereo balance: 0 left, 0.5 centre, 1 right.
        InterfaceRef<IAudioGenerator> musicTrack;
        VorelFactory::CreateAudioClipTrackRenderer(
            context, kRate, music.Build(), musicOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)),
            {fader, send}, Panner(context, kPanProcessorType_StereoToStereo, {Constant(0.25f)}),
            kAudioChannelType_Stereo, &musicTrack);

        Kit::TrackBuilder voice(kRate);
        voice.Add(ClipItem(context, 0.1f, 0.9), At(0.5), At(1.4));
        InterfaceRef<IAudioGenerator> voiceTrack;
        VorelFactory::CreateAudioClipTrackRenderer(
            context, kRate, voice.Build(), voiceOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
            Panner(context, kPanProcessorType_NoneStereo, {}), kAudioChannelType_Stereo, &voiceTrack);

        // The bus mixes the music's send (published under the send's owner);
        // the master mixes the two tracks and the bus.
        auto mixTrack = [&](const std::vector<InterfaceRef<QelUnknown>>& inSources,
                            const InterfaceRef<QelUnknown>& inOwner)
        {
            InterfaceRef<IAudioGenerator> inlet;
            VorelFactory::CreateAudioTrackInletRenderer(context, kRate, inSources, kAudioChannelType_Stereo,
                                                        &inlet);
            InterfaceRef<IAudioGenerator> track;
            VorelFactory::CreateAudioMixTrackRenderer(
                context, kRate, inlet, inOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
                Panner(context, kPanProcessorType_NoneStereo, {}), kAudioChannelType_Stereo, &track);
            return track;
        };
        const InterfaceRef<IAudioGenerator> bus = mixTrack({sendOwner}, busOwner);
        const InterfaceRef<IAudioGenerator> master =
            mixTrack({musicOwner, voiceOwner, busOwner}, masterOwner);

        // Nothing has latency here, but the plan also says which route each
        // compensating delay belongs to: music (send to the bus, output to
        // the master), voice, bus, master.
        const Kit::DelayPlan plan({{0, 3, {2}}, {0, 3, {}}, {0, 3, {}}, {0, std::nullopt, {}}});
        InterfaceRef<IAudioGenerator> sequence;
        VorelFactory::CreateAudioTrackGroupRenderer(
            context, kRate, {musicTrack, voiceTrack, bus, master}, plan.GetDependencies(),
            std::vector<TickTime>(4, kTime_Zero), kAudioChannelType_Stereo, sequenceOwner, &sequence);
        context->EndConstruction();
        // Once, on this thread, before the first render (see the Guide).
        sequence->Preroll();

        // Render offline; the guard turns a failure inside into silence and
        // a result code instead of an exception.
        Kit::RenderGuard guard(sequence);
        AudioBuffer block;
        block.Init(2, kBlock);
        const auto total = static_cast<long long>(kSeconds * kRate.GetValue());
        std::vector<float> left;
        std::vector<float> right;
        for (long long frame = 0; frame < total; frame += kBlock)
        {
            if (guard.Render(TickTime(frame, kRate), block) != kResultSuccess)
            {
                std::fprintf(stderr, "render failed: %s\n", guard.TakeFailure().c_str());
                return 1;
            }
            left.insert(left.end(), block.GetChannel(0), block.GetChannel(0) + kBlock);
            right.insert(right.end(), block.GetChannel(1), block.GetChannel(1) + kBlock);
        }

        // Expected: master = music (balance: right x sin(pi / 4)) + bus
        // (0.25 x the music after its fader) + voice.
        const double balanceRight = std::sin(3.14159265358979323846 * 0.25);
        auto check = [&](double inSeconds, double inTolerance)
        {
            const auto frame = static_cast<std::size_t>(inSeconds * kRate.GetValue());
            const double music = Music(inSeconds) * Fader(inSeconds);
            const double voiceLevel = inSeconds >= 0.5 && inSeconds < 1.4 ? 0.1 : 0.0;
            const double wantLeft = music + 0.25 * music + voiceLevel;
            const double wantRight = music * balanceRight + 0.25 * music + voiceLevel;
            const bool ok = std::fabs(left[frame] - wantLeft) <= inTolerance &&
                            std::fabs(right[frame] - wantRight) <= inTolerance;
            std::printf("%6.3f s  L %.6f (want %.6f)  R %.6f (want %.6f)%s\n", inSeconds, left[frame],
                        wantLeft, right[frame], wantRight, ok ? "" : "  <- wrong");
            failures += ok ? 0 : 1;
        };
        for (double t : {0.25, 0.75, 1.25, 1.45, 1.6, 1.9})
        {
            check(t, 1e-6);
        }
        // Inside the crossfade the gains are those of the block's ends, ramped
        // across the block: within a frame of the fade's slope (0.4 / 9600).
        for (double t : {0.9, 0.95, 1.0, 1.05, 1.099})
        {
            check(t, 5e-5);
        }
        // The fader's step: the engine evaluates automation at update points,
        // so the gain changes at the first one at or after the keyframe.
        const auto keyframe = static_cast<std::size_t>(1.5 * kRate.GetValue());
        const unsigned int interval = Kit::GetUpdateInterval(settings);
        const std::size_t update = (keyframe + interval - 1) / interval * interval;
        const bool stepped = left[update - 1] == 0.5f && left[update] == 0.25f;
        std::printf("fader step at frame %zu (keyframe at %zu, update interval %u): %.6f then %.6f%s\n",
                    update, keyframe, interval, left[update - 1], left[update], stepped ? "" : "  <- wrong");
        failures += stepped ? 0 : 1;
        std::printf("%s\n", failures == 0 ? "every check holds" : "some checks failed");
    }
    Shutdown();
    return failures == 0 ? 0 : 2;
}
