// A whole sequence built the way a host builds it, through the factory
// functions alone, rendered block by block and compared sample by sample with
// a model of the same timeline computed here from the signal definitions,
// gains, pan laws, automation clock and delays.
//
// The timeline, in frames at 48 kHz:
//
//   track A (stereo)  |silence| clip A1 |transition| clip A2 |silence
//                     0      200       2000       2600      4000
//     clip A1: source A1 from its frame 1000 at clip gain 0.5
//     transition: equal power from A1 into A2 over 600 frames
//     clip A2: source A2 from its frame 500, channels swapped
//     fader 0.75, stepping to 0.25 at 1100 and to 0.5 at 1400 (the second
//     step falls where an update block begun in the previous render goes
//     on); send at 0.5 into the bus; balance 0.25 (right channel attenuated)
//   track B (mono, rendered 64 frames ahead of the sequence)
//                     |silence| nested, first use | nested, second use |silence
//                     0      300                 2300                 4200
//     first use from nested time 0, second from nested time 1300;
//     fader 1.0, stepping to 0.5 at 2900; mono-to-stereo pan 0.3
//   nested sequence (mono): one clip of source N from its frame 0 through a
//     fader at 0.5 and a stateful effect that leaves the audio alone (so that
//     its second use is a clone of its own), into the nested master
//   bus: the send through a fader at 0.8
//   master: tracks A, B and the bus through a fader at 0.9
//   delay plan: A's send 37, A 11, B 23, bus 5, master 0

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Ferro/Constants.h"
#include "Support/AllocationCounter.h"
#include "Support/HostTransition.h"
#include "Support/KeyframedParameter.h"
#include "Support/LinearTimeTransform.h"
#include "Support/LockCounter.h"
#include "Support/RecordingAudioFilter.h"
#include "Support/SignalBufferedAudioSource.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::HostTransition;
using Test::KeyframedParameter;
using Test::SignalBufferedAudioSource;
using ParamRef = InterfaceRef<IRenderableAudioComponentParam>;

const FrameRate kRate(48000.0);
constexpr unsigned int kMaxFrames = 512;
constexpr unsigned int kUpdateInterval = 256;
constexpr long long kLength = 4800;
constexpr long long kTrackBAhead = 64;

struct DelayPlan
{
    unsigned int mSendA = 37;
    unsigned int mTrackA = 11;
    unsigned int mTrackB = 23;
    unsigned int mBus = 5;
};
const DelayPlan kPlan;

// Step automation: the value of the last key at or before a frame, the first
// key's before it.
struct StepKey
{
    long long mFrame;
    float mValue;
};
using Steps = std::vector<StepKey>;
const Steps kFaderA{{0, 0.75f}, {1100, 0.25f}, {1400, 0.5f}};
const Steps kFaderB{{0, 1.0f}, {2900, 0.5f}};

constexpr float kSendLevel = 0.5f;
constexpr float kBalanceA = 0.25f;
constexpr float kPanB = 0.3f;
constexpr float kNestedGain = 0.5f;
constexpr float kBusGain = 0.8f;
constexpr float kMasterGain = 0.9f;
constexpr float kClipA1Gain = 0.5f;

TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

float Ramp(unsigned int inChannel, long long inFrame)
{
    return Test::SignalGenerator::SampleAt(Test::SignalGenerator::Signal::Ramp, inChannel, inFrame);
}

// ---------------------------------------------------------------------------
// The model.

float StepValue(const Steps& inSteps, long long inFrame)
{
    float value = inSteps.front().mValue;
    for (const StepKey& key : inSteps)
    {
        if (key.mFrame <= inFrame)
        {
            value = key.mValue;
        }
    }
    return value;
}

// The first frame after inFrame at which the value changes.
long long NextStep(const Steps& inSteps, long long inFrame)
{
    const float current = StepValue(inSteps, inFrame);
    for (const StepKey& key : inSteps)
    {
        if (key.mFrame > inFrame && key.mValue != current)
        {
            return key.mFrame;
        }
    }
    return std::numeric_limits<long long>::max();
}

// A track's parameter clock: a block without a change takes the values at its
// start; a block with one is cut into update blocks counted across renders,
// evaluated at the block's start and one interval further at each new update
// block.
class UpdateClock
{
public:
    // The gain of each of the inNumFrames frames of the block at inStart.
    std::vector<float> Gains(const Steps& inSteps, long long inStart, unsigned int inNumFrames)
    {
        std::vector<float> gains(inNumFrames);
        if (NextStep(inSteps, inStart) > inStart + inNumFrames)
        {
            mValue = StepValue(inSteps, inStart);
            mPhase = 0;
            std::fill(gains.begin(), gains.end(), mValue);
            return gains;
        }
        long long evaluation = inStart;
        unsigned int done = 0;
        while (done < inNumFrames)
        {
            if (mPhase == 0)
            {
                mValue = StepValue(inSteps, evaluation);
                evaluation += kUpdateInterval;
            }
            const unsigned int n = std::min(kUpdateInterval - mPhase, inNumFrames - done);
            std::fill_n(gains.begin() + done, n, mValue);
            mPhase = (mPhase + n) % kUpdateInterval;
            done += n;
        }
        return gains;
    }

private:
    unsigned int mPhase = 0;
    float mValue = 0.0f;
};

using Stream = std::array<std::vector<float>, 2>;

Stream MakeStream()
{
    return {std::vector<float>(kLength, 0.0f), std::vector<float>(kLength, 0.0f)};
}

float Delayed(const std::vector<float>& inStream, long long inFrame, unsigned int inDelay)
{
    return inFrame >= inDelay ? inStream[inFrame - inDelay] : 0.0f;
}

// Track A before its fader, for the block [inBlockStart, inBlockEnd): the
// transition's gains ramp across the part of the block it covers.
std::array<float, 2> TrackASignal(long long inFrame, long long inBlockStart, long long inBlockEnd)
{
    std::array<float, 2> out{0.0f, 0.0f};
    if (inFrame < 200 || inFrame >= 4000)
    {
        return out;
    }
    for (unsigned int c = 0; c < 2; ++c)
    {
        const float a1 = Ramp(c, inFrame + 800) * kClipA1Gain;
        const float a2 = Ramp(1 - c, inFrame - 1500);
        if (inFrame < 2000)
        {
            out[c] = a1;
        }
        else if (inFrame >= 2600)
        {
            out[c] = a2;
        }
        else
        {
            const long long pieceStart = std::max(inBlockStart, 2000LL);
            const long long pieceEnd = std::min(inBlockEnd, 2600LL);
            const auto n = static_cast<unsigned int>(pieceEnd - pieceStart);
            const float p0 = static_cast<float>(static_cast<double>(pieceStart - 2000) / 600.0);
            const float p1 = static_cast<float>(static_cast<double>(pieceEnd - 2000) / 600.0);
            float gainA0 = 0.0f;
            float gainB0 = 0.0f;
            float gainA1 = 0.0f;
            float gainB1 = 0.0f;
            HostTransition::GainsAt(HostTransition::Curve::kEqualPower, p0, gainA0, gainB0);
            HostTransition::GainsAt(HostTransition::Curve::kEqualPower, p1, gainA1, gainB1);
            const float stepA = (gainA1 - gainA0) / static_cast<float>(n);
            const float stepB = (gainB1 - gainB0) / static_cast<float>(n);
            float gainA = gainA0;
            float gainB = gainB0;
            for (long long f = pieceStart; f < inFrame; ++f)
            {
                gainA += stepA;
                gainB += stepB;
            }
            out[c] = gainA * a1 + gainB * a2;
        }
    }
    return out;
}

// Track B before its fader at track time inTime.
float TrackBSignal(long long inTime)
{
    long long nested = -1;
    if (inTime >= 300 && inTime < 2300)
    {
        nested = inTime - 300;
    }
    else if (inTime >= 2300 && inTime < 4200)
    {
        nested = inTime - 1000;
    }
    return nested < 0 ? 0.0f : Ramp(0, nested) * kNestedGain;
}

// The master's output for blocks of inBlockSize frames.
Stream ExpectedMaster(unsigned int inBlockSize)
{
    const double pi = static_cast<double>(Ferro::kPi);
    const float balanceRight = std::sin(static_cast<float>(pi * 2.0 * 0.5 * static_cast<double>(kBalanceA)));
    const float panAngle = static_cast<float>(pi * 2.0 * 0.25 * static_cast<double>(kPanB));
    const float panLeft = std::cos(panAngle);
    const float panRight = std::sin(panAngle);

    Stream faderA = MakeStream();
    Stream pannedA = MakeStream();
    Stream pannedB = MakeStream();
    UpdateClock clockA;
    UpdateClock clockB;
    for (long long start = 0; start < kLength; start += inBlockSize)
    {
        const auto n = static_cast<unsigned int>(std::min<long long>(inBlockSize, kLength - start));
        const std::vector<float> gainsA = clockA.Gains(kFaderA, start, n);
        const std::vector<float> gainsB = clockB.Gains(kFaderB, start + kTrackBAhead, n);
        for (unsigned int i = 0; i < n; ++i)
        {
            const long long s = start + i;
            const std::array<float, 2> a = TrackASignal(s, start, start + n);
            for (unsigned int c = 0; c < 2; ++c)
            {
                faderA[c][s] = a[c] * gainsA[i];
            }
            pannedA[0][s] = faderA[0][s];
            pannedA[1][s] = faderA[1][s] * balanceRight;
            const float b = TrackBSignal(s + kTrackBAhead) * gainsB[i];
            pannedB[0][s] = b * panLeft;
            pannedB[1][s] = b * panRight;
        }
    }

    Stream master = MakeStream();
    for (unsigned int c = 0; c < 2; ++c)
    {
        std::vector<float> send(kLength);
        for (long long s = 0; s < kLength; ++s)
        {
            send[s] = Delayed(faderA[c], s, kPlan.mSendA) * kSendLevel;
        }
        for (long long s = 0; s < kLength; ++s)
        {
            const float bus = Delayed(send, s, kPlan.mBus) * kBusGain;
            const float sum =
                Delayed(pannedA[c], s, kPlan.mTrackA) + Delayed(pannedB[c], s, kPlan.mTrackB) + bus;
            master[c][s] = sum * kMasterGain;
        }
    }
    return master;
}

// ---------------------------------------------------------------------------
// The graph, built as a host builds it.

InterfaceRef<QelUnknown> MakeOwner()
{
    return KeyframedParameter::Make(0.0f)->AsUnknown();
}

ParamRef Constant(float inValue)
{
    return ParamRef(KeyframedParameter::Make(inValue));
}

ParamRef Automated(const Steps& inSteps)
{
    auto param = KeyframedParameter::Make(0.0f);
    for (const StepKey& key : inSteps)
    {
        param->AddKeyframe(Frames(key.mFrame), key.mValue);
    }
    return ParamRef(param);
}

ParamRef Off()
{
    return ParamRef(KeyframedParameter::MakeSwitch(false));
}

void Made(int inResult, const char* inWhat)
{
    EXPECT_EQ(inResult, kResultSuccess) << inWhat;
}

class SequenceBuilder
{
public:
    explicit SequenceBuilder(bool inRealtime)
    {
        Made(VorelFactory::CreateAudioRenderContext(
                 kMaxFrames, inRealtime, false, kTime_Zero, kTime_Zero, kUpdateInterval, kTime_Zero,
                 mPrefetcher.get(), Qel::ImmutableString("sequence"), false, false, false, false, &mContext),
             "context");
    }

    const InterfaceRef<IAudioRenderContext>& Context() const { return mContext; }

    InterfaceRef<IAudioGenerator> Source(AudioChannelType inChannelType)
    {
        InterfaceRef<IAudioGenerator> source;
        Made(VorelFactory::CreateAudioSourceRenderer(
                 mContext, kRate, SignalBufferedAudioSource::Make(kRate)->AsBuffered(), inChannelType, -1,
                 0.0, InterfaceRef<QelUnknown>(), &source),
             "source");
        return source;
    }

    // A stereo clip over its own source renderer one level below, channel
    // c of the clip from source channel inMap[c].
    InterfaceRef<IAudioGenerator> Clip(std::array<uint64_t, 2> inMap, float inGain)
    {
        mContext->BeginLevel();
        InterfaceRef<IAudioGenerator> source = Source(kAudioChannelType_Stereo);
        mContext->EndLevel();
        AudioClipChannelMap map;
        map[0] = inMap[0];
        map[1] = inMap[1];
        AudioClipInputMap inputs;
        inputs[source] = map;
        InterfaceRef<IAudioGenerator> clip;
        Made(VorelFactory::CreateAudioClipRenderer(mContext, kRate, inputs, kAudioChannelType_Stereo,
                                                   kTime_Zero, inGain, 1.0, &clip),
             "clip");
        return clip;
    }

    InterfaceRef<IAudioTrackRenderableItem> Item(InterfaceRef<IAudioGenerator> inInput, long long inStart,
                                                 long long inEnd, long long inOrigin)
    {
        InterfaceRef<IAudioGenerator> item;
        Made(VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(mContext, kRate, inInput, {}, 1.0, kRate,
                                                                    Test::LinearTimeTransform::MakeIdentity(),
                                                                    kTime_Zero, &item),
             "item");
        return Place(item, inStart, inEnd, inOrigin);
    }

    static InterfaceRef<IAudioTrackRenderableItem>
    Place(InterfaceRef<IAudioGenerator> inItem, long long inStart, long long inEnd, long long inOrigin)
    {
        InterfaceRef<IAudioTrackRenderableItem> placed(inItem);
        placed->SetPlacement(Frames(inStart), Frames(inEnd), Frames(inOrigin), kRate);
        return placed;
    }

    static InterfaceRef<IAudioTrackRenderableItem> Silence(long long inStart, long long inEnd)
    {
        return CreateSilentAudioTrackRenderableItem(Frames(inStart), Frames(inEnd), kRate);
    }

    InterfaceRef<IAudioProcessor> Fader(ParamRef inGain)
    {
        InterfaceRef<IAudioProcessor> fader;
        Made(VorelFactory::CreateAudioFaderRenderer(mContext, kRate, {inGain, Off()}, &fader), "fader");
        return fader;
    }

    InterfaceRef<IAudioPanProcessor> Panner(PanProcessorType inType,
                                            const std::vector<ParamRef>& inParams = {})
    {
        InterfaceRef<IAudioPanProcessor> panner;
        Made(VorelFactory::CreateAudioPanProcessorRenderer(mContext, kRate, inType, inParams, &panner),
             "panner");
        return panner;
    }

    InterfaceRef<IAudioGenerator>
    ClipTrack(const std::vector<InterfaceRef<IAudioTrackRenderableItem>>& inItems,
              const InterfaceRef<QelUnknown>& inOwner,
              const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
              InterfaceRef<IAudioPanProcessor> inPanner, AudioChannelType inChannelType)
    {
        InterfaceRef<IAudioGenerator> track;
        Made(VorelFactory::CreateAudioClipTrackRenderer(mContext, kRate, inItems, inOwner,
                                                        ObjectPtr<AtomicValue>(new AtomicValue(0)),
                                                        inProcessors, inPanner, inChannelType, &track),
             "clip track");
        return track;
    }

    // A mix track over an inlet that mixes inSources.
    InterfaceRef<IAudioGenerator> MixTrack(const std::vector<InterfaceRef<QelUnknown>>& inSources,
                                           const InterfaceRef<QelUnknown>& inOwner,
                                           const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
                                           AudioChannelType inChannelType)
    {
        InterfaceRef<IAudioGenerator> inlet;
        Made(VorelFactory::CreateAudioTrackInletRenderer(mContext, kRate, inSources, inChannelType, &inlet),
             "inlet");
        const PanProcessorType passThrough = inChannelType == kAudioChannelType_Mono
                                                 ? kPanProcessorType_NoneMono
                                                 : kPanProcessorType_NoneStereo;
        InterfaceRef<IAudioGenerator> track;
        Made(VorelFactory::CreateAudioMixTrackRenderer(
                 mContext, kRate, inlet, inOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)), inProcessors,
                 Panner(passThrough), inChannelType, &track),
             "mix track");
        return track;
    }

    InterfaceRef<IAudioGenerator> Group(const std::vector<InterfaceRef<IAudioGenerator>>& inTracks,
                                        const std::deque<std::vector<DelayDependency>>& inPlans,
                                        const std::vector<TickTime>& inOffsets,
                                        AudioChannelType inChannelType,
                                        const InterfaceRef<QelUnknown>& inOwner)
    {
        InterfaceRef<IAudioGenerator> group;
        Made(VorelFactory::CreateAudioTrackGroupRenderer(mContext, kRate, inTracks, inPlans, inOffsets,
                                                         inChannelType, inOwner, &group),
             "group");
        return group;
    }

private:
    // Declared first: the context keeps a pointer to it until it goes.
    std::unique_ptr<Prefetcher> mPrefetcher = std::make_unique<Prefetcher>();
    InterfaceRef<IAudioRenderContext> mContext;
};

DelayDependency Delay(unsigned int inFrames)
{
    DelayDependency dependency{};
    dependency.mDelay = inFrames;
    return dependency;
}

struct Sequence
{
    std::unique_ptr<SequenceBuilder> mBuilder;
    InterfaceRef<IAudioGenerator> mRoot;
    InterfaceRef<IAudioGenerator> mNestedFirstUse;
    InterfaceRef<IAudioGenerator> mNestedSecondUse;
};

// The nested sequence, built inside an iteration of its own.
InterfaceRef<IAudioGenerator> BuildNested(SequenceBuilder& ioBuilder, const InterfaceRef<QelUnknown>& inOwner)
{
    const InterfaceRef<IAudioRenderContext>& context = ioBuilder.Context();
    context->BeginIteration();
    context->BeginLevel();
    context->BeginLevel();
    InterfaceRef<IAudioGenerator> source = ioBuilder.Source(kAudioChannelType_Mono);
    context->EndLevel();
    InterfaceRef<IAudioTrackRenderableItem> clip = ioBuilder.Item(source, 0, 480000, 0);
    context->EndLevel();

    auto effect = Test::RecordingAudioFilter::Make({});
    effect->SetStateful(true);
    InterfaceRef<IAudioProcessor> filter;
    Made(VorelFactory::CreateAudioFilterRenderer(context, kRate, InterfaceRef<IAudioFilter>(effect), {Off()},
                                                 &filter),
         "filter");
    const InterfaceRef<QelUnknown> trackOwner = MakeOwner();
    InterfaceRef<IAudioGenerator> track = ioBuilder.ClipTrack(
        {SequenceBuilder::Silence(-48000, 0), clip, SequenceBuilder::Silence(480000, 528000)}, trackOwner,
        {ioBuilder.Fader(Constant(kNestedGain)), filter}, ioBuilder.Panner(kPanProcessorType_NoneMono),
        kAudioChannelType_Mono);
    InterfaceRef<IAudioGenerator> master =
        ioBuilder.MixTrack({trackOwner}, MakeOwner(), {}, kAudioChannelType_Mono);
    InterfaceRef<IAudioGenerator> group = ioBuilder.Group(
        {track, master}, {{Delay(0)}, {Delay(0)}}, {kTime_Zero, kTime_Zero}, kAudioChannelType_Mono, inOwner);
    context->EndIteration();
    return group;
}

Sequence BuildSequence(bool inRealtime)
{
    Sequence sequence;
    sequence.mBuilder = std::make_unique<SequenceBuilder>(inRealtime);
    SequenceBuilder& b = *sequence.mBuilder;
    const InterfaceRef<IAudioRenderContext>& context = b.Context();

    // The nested sequence and its second use, at its own nesting depth.
    const InterfaceRef<QelUnknown> nestedOwner = MakeOwner();
    sequence.mNestedFirstUse = BuildNested(b, nestedOwner);
    context->BeginIteration();
    Made(VorelFactory::CreateAudioTrackGroupRendererViaCloning(context, kRate, nestedOwner,
                                                               &sequence.mNestedSecondUse),
         "second use");
    context->EndIteration();

    // Items one level below their tracks, their clips one further below.
    context->BeginLevel();
    context->BeginLevel();
    InterfaceRef<IAudioGenerator> clipA1 = b.Clip({0, 1}, kClipA1Gain);
    InterfaceRef<IAudioGenerator> clipA2 = b.Clip({1, 0}, 1.0f);
    // The transition plays clips of its own.
    InterfaceRef<IAudioGenerator> fadeFrom = b.Clip({0, 1}, kClipA1Gain);
    InterfaceRef<IAudioGenerator> fadeTo = b.Clip({1, 0}, 1.0f);
    context->EndLevel();
    InterfaceRef<IAudioGenerator> transition;
    Made(VorelFactory::CreateAudioTransitionRenderer(
             context, kRate, HostTransition::Make(HostTransition::Curve::kEqualPower), fadeFrom, fadeTo,
             Frames(-800), Frames(1500), Frames(2000), Frames(600), &transition),
         "transition");
    const std::vector<InterfaceRef<IAudioTrackRenderableItem>> itemsA{
        SequenceBuilder::Silence(-48000, 200), b.Item(clipA1, 200, 2000, -800),
        SequenceBuilder::Place(transition, 2000, 2600, 2000), b.Item(clipA2, 2600, 4000, 1500),
        SequenceBuilder::Silence(4000, 96000)};
    const std::vector<InterfaceRef<IAudioTrackRenderableItem>> itemsB{
        SequenceBuilder::Silence(-48000, 300), b.Item(sequence.mNestedFirstUse, 300, 2300, 300),
        b.Item(sequence.mNestedSecondUse, 2300, 4200, 1000), SequenceBuilder::Silence(4200, 96000)};
    context->EndLevel();

    const InterfaceRef<QelUnknown> sendOwner = MakeOwner();
    InterfaceRef<IAudioProcessor> send;
    Made(VorelFactory::CreateAudioSendRenderer(context, kRate, sendOwner, {Constant(kSendLevel), Off()},
                                               b.Panner(kPanProcessorType_NoneStereo), &send),
         "send");
    const InterfaceRef<QelUnknown> ownerA = MakeOwner();
    InterfaceRef<IAudioGenerator> trackA = b.ClipTrack(
        itemsA, ownerA, {b.Fader(Automated(kFaderA)), send},
        b.Panner(kPanProcessorType_StereoToStereo, {Constant(kBalanceA)}), kAudioChannelType_Stereo);
    const InterfaceRef<QelUnknown> ownerB = MakeOwner();
    InterfaceRef<IAudioGenerator> trackB =
        b.ClipTrack(itemsB, ownerB, {b.Fader(Automated(kFaderB))},
                    b.Panner(kPanProcessorType_MonoToStereo, {Constant(kPanB)}), kAudioChannelType_Mono);
    const InterfaceRef<QelUnknown> busOwner = MakeOwner();
    InterfaceRef<IAudioGenerator> bus =
        b.MixTrack({sendOwner}, busOwner, {b.Fader(Constant(kBusGain))}, kAudioChannelType_Stereo);
    InterfaceRef<IAudioGenerator> master = b.MixTrack(
        {ownerA, ownerB, busOwner}, MakeOwner(), {b.Fader(Constant(kMasterGain))}, kAudioChannelType_Stereo);
    sequence.mRoot = b.Group({trackA, trackB, bus, master},
                             {{Delay(kPlan.mSendA), Delay(kPlan.mTrackA)},
                              {Delay(kPlan.mTrackB)},
                              {Delay(kPlan.mBus)},
                              {Delay(0)}},
                             {kTime_Zero, Frames(kTrackBAhead), kTime_Zero, kTime_Zero},
                             kAudioChannelType_Stereo, MakeOwner());
    context->EndConstruction();
    return sequence;
}

class SequenceEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override { Initialize(); }
    void TearDown() override { Shutdown(); }
};

TEST_F(SequenceEndToEndTest, RendersTheWholeTimelineSampleBySampleWithoutAllocatingOrLocking)
{
    struct Case
    {
        bool mRealtime;
        unsigned int mBlockSize;
    };
    const Case cases[] = {{true, 512}, {true, 300}, {false, 512}, {false, 300}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << (c.mRealtime ? "realtime" : "offline") << ", blocks of " << c.mBlockSize);
        Sequence sequence = BuildSequence(c.mRealtime);
        ASSERT_TRUE(sequence.mRoot);
        // The nested sequence keeps state, so its second use is an instance
        // of its own.
        ASSERT_TRUE(sequence.mNestedSecondUse);
        EXPECT_NE(sequence.mNestedSecondUse.Get(), sequence.mNestedFirstUse.Get());

        const Stream expected = ExpectedMaster(c.mBlockSize);
        AudioBuffer block;
        block.Init(2, kMaxFrames);
        sequence.mRoot->Preroll();

        std::size_t allocations = 0;
        std::size_t locks = 0;
        bool heard = false;
        for (long long start = 0; start < kLength; start += c.mBlockSize)
        {
            const auto n = static_cast<unsigned int>(std::min<long long>(c.mBlockSize, kLength - start));
            block.SetNumFrames(n);
            {
                VL::Test::AllocationCounter allocationCounter;
                VL::Test::LockCounter lockCounter;
                sequence.mRoot->Render(Frames(start), block, false);
                locks += lockCounter.GetCount();
                allocations += allocationCounter.GetCount();
            }
            for (unsigned int ch = 0; ch < 2; ++ch)
            {
                for (unsigned int i = 0; i < n; ++i)
                {
                    const float value = expected[ch][start + i];
                    heard = heard || value != 0.0f;
                    ASSERT_EQ(block.GetChannel(ch)[i], value) << "channel " << ch << " frame " << start + i;
                }
            }
        }
        EXPECT_TRUE(heard);
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(locks, 0u);
    }
}

} // namespace
} // namespace VL
