#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioBuffer/AudioSubBuffer.h"
#include "AudioRender/Processor/AudioSendRenderer.h"
#include "AudioRender/Track/AudioClipTrackRenderer.h"
#include "AudioRender/Track/ClipProcessorChain.h"
#include "Support/AllocationCounter.h"
#include "Support/KeyframedParameter.h"
#include "Support/LockCounter.h"
#include "Support/PannerSupport.h"
#include "Support/SignalGenerator.h"
#include "Support/TestRenderContext.h"
#include "Support/TestTrackItem.h"
#include "VorelFactory.h"

namespace VL
{
namespace
{

using Test::KeyframedParameter;
using Test::KeyframeInterpolation;
using Test::ParamRef;
using Test::RenderContextSettings;
using Test::SignalGenerator;
using Test::TestRenderContext;
using Test::TestTrackItem;

const FrameRate kRate(48000.0);
constexpr unsigned int kInterval = 256;

TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

// Keyframes by frame: linear from 0 at 0 to 1 at 300, linear down to 0.2 at
// 700, held there, then a jump to 0.6 at 1000 (held).
struct Key
{
    long long mFrame;
    float mValue;
    KeyframeInterpolation mInterpolation;
};
const std::vector<Key> kRide = {{0, 0.0f, KeyframeInterpolation::kLinear},
                                {300, 1.0f, KeyframeInterpolation::kLinear},
                                {700, 0.2f, KeyframeInterpolation::kStep},
                                {1000, 0.6f, KeyframeInterpolation::kStep}};

double RideAt(double inFrame)
{
    if (inFrame < 300.0)
    {
        return inFrame / 300.0;
    }
    if (inFrame < 700.0)
    {
        return 1.0 + (0.2 - 1.0) * (inFrame - 300.0) / 400.0;
    }
    return inFrame < 1000.0 ? 0.2 : 0.6;
}

InterfaceRef<KeyframedParameter> Keyed(const std::vector<Key>& inKeys, long long inShift = 0)
{
    InterfaceRef<KeyframedParameter> param = KeyframedParameter::Make(0.0f);
    for (const Key& key : inKeys)
    {
        param->AddKeyframe(Frames(key.mFrame + inShift), key.mValue, key.mInterpolation);
    }
    return param;
}

// A mono track of ones over [0, 10 s) in a context with or without lines,
// rendered block by block.
class AutomationSmoothingTest : public ::testing::Test
{
protected:
    ~AutomationSmoothingTest() override
    {
        if (mContext)
        {
            mContext->Get()->EndConstruction();
        }
    }

    void MakeContext(AutomationSmoothing inSmoothing, bool inRealtime = false)
    {
        RenderContextSettings settings;
        settings.mIsRealtime = inRealtime;
        settings.mUpdateInterval = kInterval;
        settings.mSmoothing = inSmoothing;
        mContext = std::make_unique<TestRenderContext>(settings);
    }

    InterfaceRef<IAudioProcessor> Fader(const ParamRef& inGain, bool inMute = false)
    {
        InterfaceRef<IAudioProcessor> fader;
        EXPECT_EQ(
            VorelFactory::CreateAudioFaderRenderer(
                mContext->Get(), kRate, {inGain, ParamRef(KeyframedParameter::MakeSwitch(inMute))}, &fader),
            kResultSuccess);
        return fader;
    }

    InterfaceRef<IAudioProcessor> Send(const ParamRef& inLevel, PanProcessorType inPanner,
                                       const VL::Test::ParamList& inPanParams)
    {
        InterfaceRef<IAudioProcessor> send;
        EXPECT_EQ(VorelFactory::CreateAudioSendRenderer(
                      mContext->Get(), kRate, KeyframedParameter::Make(0.0f)->AsUnknown(),
                      {inLevel, ParamRef(KeyframedParameter::MakeSwitch(false))},
                      VL::Test::MakePanner(*mContext, inPanner, inPanParams), &send),
                  kResultSuccess);
        return send;
    }

    InterfaceRef<AudioClipTrackRenderer> Track(const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
                                               InterfaceRef<IAudioPanProcessor> inPanner,
                                               AudioChannelType inLayout = kAudioChannelType_Mono)
    {
        const auto ones = SignalGenerator::Make(inLayout, kRate, SignalGenerator::Signal::Constant);
        const std::vector<InterfaceRef<IAudioTrackRenderableItem>> items = {
            TestTrackItem::Place(InterfaceRef<IAudioGenerator>(ones), kTime_Zero, TickTime::FromSeconds(10.0),
                                 kTime_Zero, kRate),
            CreateSilentAudioTrackRenderableItem(TickTime::FromSeconds(10.0), TickTime::FromSeconds(20.0),
                                                 kRate),
            // (A track of two items is an empty track.)
            CreateSilentAudioTrackRenderableItem(TickTime::FromSeconds(20.0), TickTime::FromSeconds(60.0),
                                                 kRate)};
        InterfaceRef<IAudioGenerator> track;
        EXPECT_EQ(VorelFactory::CreateAudioClipTrackRenderer(
                      mContext->Get(), kRate, items, KeyframedParameter::Make(0.0f)->AsUnknown(),
                      ObjectPtr<AtomicValue>(new AtomicValue(0)), inProcessors, inPanner, inLayout, &track),
                  kResultSuccess);
        return InterfaceRef<AudioClipTrackRenderer>(track);
    }

    // Frames [inStart, inStart + inFrames) in blocks of the given sizes (used
    // in turn), forwards, or backwards from the end when inReverse; the track's
    // channels and then, for a send, its cache, in timeline order.
    static std::vector<std::vector<float>>
    Render(AudioClipTrackRenderer& ioTrack, unsigned int inChannels, long long inStart, unsigned int inFrames,
           const std::vector<unsigned int>& inBlocks, bool inReverse, AudioSendRenderer* inSend = nullptr,
           unsigned int inSendChannels = 0, std::size_t* outAllocations = nullptr,
           std::size_t* outLocks = nullptr)
    {
        std::vector<std::vector<float>> out(inChannels + inSendChannels, std::vector<float>(inFrames));
        AudioBuffer block;
        block.Init(inChannels, 1024);
        AudioBuffer sent;
        sent.Init(std::max(inSendChannels, 1u), 1024);
        unsigned int done = 0;
        for (std::size_t b = 0; done < inFrames; ++b)
        {
            const unsigned int n = std::min(inBlocks[b % inBlocks.size()], inFrames - done);
            const unsigned int first = inReverse ? inFrames - done - n : done;
            block.SetNumFrames(n);
            block.Zero();
            sent.SetNumFrames(n);
            sent.Zero();
            {
                VL::Test::AllocationCounter allocations;
                VL::Test::LockCounter locks;
                ioTrack.Render(Frames(inStart + first), block, inReverse);
                if (inSend != nullptr)
                {
                    inSend->MixCachedAudio(sent);
                }
                if (outAllocations != nullptr)
                {
                    *outAllocations += allocations.GetCount();
                    *outLocks += locks.GetCount();
                }
            }
            for (unsigned int i = 0; i < n; ++i)
            {
                const unsigned int at = inReverse ? first + n - 1 - i : first + i;
                for (unsigned int c = 0; c < inChannels; ++c)
                {
                    out[c][at] = block.GetChannel(c)[i];
                }
                for (unsigned int c = 0; c < inSendChannels; ++c)
                {
                    out[inChannels + c][at] = sent.GetChannel(c)[i];
                }
            }
            done += n;
        }
        return out;
    }

    std::unique_ptr<TestRenderContext> mContext;
};

// The gain follows the keyframes to the sample, forwards and reversed, from
// any start phase: exact at each keyframe, straight between them, the held
// jump at its own frame. Stepped, the same ride lags by up to an interval.
TEST_F(AutomationSmoothingTest, AFaderFollowsPiecewiseLinearAutomationToTheSample)
{
    struct Case
    {
        const char* mName;
        bool mReverse;
        long long mShift; // keyframes and render start moved by this much
        std::vector<unsigned int> mBlocks;
        // Realtime: the fader reads the host's parameter itself.
        bool mRealtime = false;
    };
    const Case cases[] = {{"forwards", false, 0, {1024}},
                          {"forwards, odd blocks", false, 77, {100, 33, 517}},
                          {"forwards, realtime", false, 13, {256, 700}, true},
                          {"reversed", true, 0, {1024}},
                          {"reversed, odd blocks", true, 41, {300, 7, 512}}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.mName);
        MakeContext(AutomationSmoothing::kLinear, test.mRealtime);
        const InterfaceRef<AudioClipTrackRenderer> track =
            Track({Fader(ParamRef(Keyed(kRide, test.mShift)))},
                  VL::Test::MakePanner(*mContext, kPanProcessorType_NoneMono));
        const auto out = Render(*track, 1, test.mShift, 1500, test.mBlocks, test.mReverse);
        for (unsigned int f = 0; f < 1500; ++f)
        {
            ASSERT_NEAR(out[0][f], RideAt(f), 2e-6) << "frame " << f;
        }
        EXPECT_EQ(out[0][300], 1.0f);
        EXPECT_EQ(out[0][700], 0.2f);
        EXPECT_EQ(out[0][999], 0.2f);
        EXPECT_EQ(out[0][1000], 0.6f);
        mContext->Get()->EndConstruction();
    }

    MakeContext(AutomationSmoothing::kStepped);
    const InterfaceRef<AudioClipTrackRenderer> stepped =
        Track({Fader(ParamRef(Keyed(kRide)))}, VL::Test::MakePanner(*mContext, kPanProcessorType_NoneMono));
    const auto out = Render(*stepped, 1, 0, 1500, {1024}, false);
    EXPECT_GT(std::fabs(out[0][255] - RideAt(255)), 0.8);
}

// Every gain that moves: fader, send level, the send's and the track's
// panners (stereo and surround). With lines the output is the same bit for bit
// whatever the blocks, forwards and reversed, allocating and locking nothing;
// a clone renders what its source renders.
TEST_F(AutomationSmoothingTest, LinesGiveTheSameBitsForAnyBlocksAndAllocateNothing)
{
    struct Case
    {
        const char* mName;
        PanProcessorType mPanner;
        AudioChannelType mLayout;
        unsigned int mOutputChannels;
    };
    const Case cases[] = {{"mono to stereo", kPanProcessorType_MonoToStereo, kAudioChannelType_Mono, 2},
                          {"balance", kPanProcessorType_StereoToStereo, kAudioChannelType_Stereo, 2},
                          {"mono to 5.1", kPanProcessorType_MonoTo51, kAudioChannelType_Mono, 6},
                          {"stereo to 5.1", kPanProcessorType_StereoTo51, kAudioChannelType_Stereo, 6}};
    std::mt19937 engine(7);
    std::uniform_int_distribution<unsigned int> size(1, 1024);
    std::vector<unsigned int> random(64);
    for (unsigned int& block : random)
    {
        block = size(engine);
    }
    const std::vector<Key> sweep = {{0, 0.0f, KeyframeInterpolation::kLinear},
                                    {5000, 1.0f, KeyframeInterpolation::kLinear},
                                    {7000, 0.25f, KeyframeInterpolation::kStep}};
    for (const Case& test : cases)
    {
        for (bool reverse : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << test.mName << (reverse ? ", reversed" : ""));
            std::vector<std::vector<std::vector<float>>> renders;
            for (int run = 0; run < 3; ++run)
            {
                MakeContext(AutomationSmoothing::kLinear);
                const unsigned int panParams = test.mOutputChannels == 6 ? 4 : 1;
                VL::Test::ParamList pans;
                VL::Test::ParamList sendPans;
                for (unsigned int i = 0; i < panParams; ++i)
                {
                    pans.push_back(ParamRef(Keyed(sweep, 100 * i)));
                    sendPans.push_back(ParamRef(Keyed(sweep, 3000 - 100 * i)));
                }
                const InterfaceRef<IAudioProcessor> send =
                    Send(ParamRef(Keyed(kRide, 2000)), test.mPanner, sendPans);
                InterfaceRef<AudioClipTrackRenderer> track =
                    Track({Fader(ParamRef(Keyed(sweep, 1500))), send},
                          VL::Test::MakePanner(*mContext, test.mPanner, pans), test.mLayout);
                InterfaceRef<AudioSendRenderer> sendRenderer(send);
                if (run == 2)
                {
                    track = InterfaceRef<AudioClipTrackRenderer>(track->Clone());
                    sendRenderer = InterfaceRef<AudioSendRenderer>(track->GetProcessors().at(1));
                }
                mContext->Get()->EndConstruction();
                std::size_t allocations = 0;
                std::size_t locks = 0;
                renders.push_back(Render(*track, test.mOutputChannels, 0, 9000,
                                         run == 1 ? random : std::vector<unsigned int>{1024}, reverse,
                                         sendRenderer.Get(), test.mOutputChannels, &allocations, &locks));
                EXPECT_EQ(allocations, 0u);
                EXPECT_EQ(locks, 0u);
            }
            for (int run = 1; run < 3; ++run)
            {
                SCOPED_TRACE(run == 1 ? "random blocks" : "clone");
                for (std::size_t c = 0; c < renders[0].size(); ++c)
                {
                    ASSERT_EQ(std::memcmp(renders[0][c].data(), renders[run][c].data(), sizeof(float) * 9000),
                              0)
                        << "channel " << c;
                }
            }
        }
    }
}

// A render started at any update point has, from there on, the bits of the
// render started at zero: what the lines ask the curves, and when, must not
// depend on where the render began. Keyframes on update points (the last one
// where the render ends) are the hard case: a bend on an interval's end breaks
// that interval's line, and it is found or missed by how far ahead the last
// question looked.
TEST_F(AutomationSmoothingTest, ARenderStartedAtAnyUpdatePointGivesTheWholeRendersBits)
{
    const std::vector<Key> keys = {{0, 0.0f, KeyframeInterpolation::kLinear},
                                   {20 * kInterval, 1.0f, KeyframeInterpolation::kLinear},
                                   {31 * kInterval, 0.3f, KeyframeInterpolation::kLinear},
                                   {40 * kInterval, 0.9f, KeyframeInterpolation::kLinear}};
    constexpr unsigned int kEnd = 40 * kInterval;
    const auto render = [&](long long inStart)
    {
        MakeContext(AutomationSmoothing::kLinear);
        const InterfaceRef<AudioClipTrackRenderer> track = Track(
            {Fader(ParamRef(Keyed(keys)))}, VL::Test::MakePanner(*mContext, kPanProcessorType_NoneMono));
        mContext->Get()->EndConstruction();
        std::vector<float> out =
            Render(*track, 1, inStart, kEnd - static_cast<unsigned int>(inStart), {1024}, false)[0];
        return out;
    };
    const std::vector<float> whole = render(0);
    // Every update point up to the last keyframe but one: every phase of the
    // curves' look-ahead (some intervals long) against each keyframe.
    for (unsigned int start = kInterval; start <= 31 * kInterval; start += kInterval)
    {
        const std::vector<float> part = render(start);
        EXPECT_EQ(std::memcmp(part.data(), whole.data() + start, sizeof(float) * part.size()), 0)
            << "started at frame " << start;
    }
}

// The same over random rides: keyframes on update points, a frame either side
// of one, on consecutive update points and anywhere; ramps and held values;
// forwards and reversed; a render started fresh on an update point, or
// continuing after a seek to it from anywhere, has the whole render's bits.
TEST_F(AutomationSmoothingTest, RandomRidesGiveTheWholeRendersBitsFromAnyUpdatePoint)
{
    constexpr unsigned int kEnd = 48 * kInterval;
    std::mt19937 engine(24);
    const auto pick = [&](unsigned int inBelow)
    { return std::uniform_int_distribution<unsigned int>(0, inBelow - 1)(engine); };
    for (int ride = 0; ride < 40; ++ride)
    {
        std::vector<Key> keys;
        const unsigned int count = 2 + pick(7);
        for (unsigned int k = 0; k < count; ++k)
        {
            const long long point = static_cast<long long>(pick(kEnd / kInterval + 9)) * kInterval;
            const long long frame[] = {point, point - 1, point + 1, point + kInterval,
                                       static_cast<long long>(pick(kEnd + 9 * kInterval))};
            keys.push_back({std::max(0ll, frame[pick(5)]), static_cast<float>(pick(1000)) / 999.0f,
                            pick(3) == 0 ? KeyframeInterpolation::kStep : KeyframeInterpolation::kLinear});
        }
        std::sort(keys.begin(), keys.end(),
                  [](const Key& inA, const Key& inB) { return inA.mFrame < inB.mFrame; });
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [](const Key& inA, const Key& inB) { return inA.mFrame == inB.mFrame; }),
                   keys.end());
        const bool reverse = ride % 2 == 1;
        const AutomationSmoothing smoothing =
            ride % 5 == 4 ? AutomationSmoothing::kStepped : AutomationSmoothing::kLinear;
        // Lines are the same for any blocks; held values are taken where a
        // block starts, so a stepped split starts on the whole render's blocks.
        const unsigned int block = 256u << pick(3);
        const std::vector<unsigned int> blocks =
            smoothing == AutomationSmoothing::kLinear
                ? std::vector<unsigned int>{1 + pick(1024), 1 + pick(1024), 1024}
                : std::vector<unsigned int>{block};
        // Frames [inFrom, inTo) (backwards from inTo when reversed), after
        // inLead frames from inLeadAt rendered first when inLead > 0.
        const auto render =
            [&](unsigned int inFrom, unsigned int inTo, long long inLeadAt, unsigned int inLead)
        {
            MakeContext(smoothing);
            const InterfaceRef<AudioClipTrackRenderer> track = Track(
                {Fader(ParamRef(Keyed(keys)))}, VL::Test::MakePanner(*mContext, kPanProcessorType_NoneMono));
            mContext->Get()->EndConstruction();
            if (inLead > 0)
            {
                Render(*track, 1, inLeadAt, inLead, blocks, reverse);
            }
            return Render(*track, 1, inFrom, inTo - inFrom, blocks, reverse)[0];
        };
        const std::vector<float> whole = render(0, kEnd, 0, 0);
        for (int split = 0; split < 6; ++split)
        {
            const unsigned int at = (1 + pick(kEnd / block - 1)) * block;
            const bool seek = split % 2 == 1;
            const unsigned int lead = seek ? (1 + pick(8)) * block : 0;
            const long long leadAt = pick(kEnd + 4000);
            SCOPED_TRACE(::testing::Message() << "ride " << ride << (reverse ? " reversed" : "")
                                              << ", split at " << at << (seek ? ", after a seek" : ""));
            // Reversed, the render runs from the end down, so the later part is [0, at).
            const std::vector<float> part =
                reverse ? render(0, at, leadAt, lead) : render(at, kEnd, leadAt, lead);
            const float* expected = whole.data() + (reverse ? 0 : at);
            const auto differs = std::mismatch(part.begin(), part.end(), expected).first;
            EXPECT_TRUE(differs == part.end())
                << "differs from frame " << (differs - part.begin()) + (reverse ? 0 : at) << ": " << *differs
                << " against " << expected[differs - part.begin()];
        }
    }
}

// A render that does not continue the last one (a seek, either way) or the
// first render of a clone made mid-interval draws the rest of the interval
// from where it now is: the old interval's line, or a clone's values never
// taken, would hold for up to an interval.
TEST_F(AutomationSmoothingTest, ASeekOrACloneMidIntervalStartsALineWhereTheRenderIs)
{
    // 0 at frame 0 up to 1 at frame 1000, then held.
    const std::vector<Key> fade = {{0, 0.0f, KeyframeInterpolation::kLinear},
                                   {1000, 1.0f, KeyframeInterpolation::kLinear}};
    struct Case
    {
        const char* mName;
        bool mReverse;
        long long mFirst; // the 100 frames rendered first start here
        long long mThen;  // then 300 frames from here
        bool mClone;
    };
    const Case cases[] = {{"seek forwards", false, 0, 5000, false},
                          {"seek, reversed", true, 4900, 200, false},
                          {"clone", false, 0, 100, true},
                          {"clone, reversed", true, 600, 300, true}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.mName);
        MakeContext(AutomationSmoothing::kLinear);
        InterfaceRef<AudioClipTrackRenderer> track = Track(
            {Fader(ParamRef(Keyed(fade)))}, VL::Test::MakePanner(*mContext, kPanProcessorType_NoneMono));
        Render(*track, 1, test.mFirst, 100, {100}, test.mReverse);
        if (test.mClone)
        {
            track = InterfaceRef<AudioClipTrackRenderer>(track->Clone());
        }
        const auto out = Render(*track, 1, test.mThen, 300, {300}, test.mReverse);
        for (unsigned int f = 0; f < 300; ++f)
        {
            const double frame = static_cast<double>(test.mThen + f);
            ASSERT_NEAR(out[0][f], std::min(frame / 1000.0, 1.0), 2e-6) << "frame " << f;
        }
        mContext->Get()->EndConstruction();
    }

    // A clip's processors, cloned mid-interval.
    MakeContext(AutomationSmoothing::kLinear);
    Detail::ClipProcessorChain chain({Fader(ParamRef(Keyed(fade)))}, true);
    AudioBuffer signal;
    signal.Init(1, 400);
    for (unsigned int i = 0; i < 400; ++i)
    {
        signal.GetChannel(0)[i] = 1.0f;
    }
    signal.ClearSilent();
    AudioSubBuffer view;
    view.Init(1);
    view.Assign(signal, 0);
    chain.ProcessInUpdateBlocks(view, 100, kTime_Zero, kRate, kInterval,
                                Detail::ParameterDirection::kForward);
    Detail::ClipProcessorChain clone = chain.Clone(kRate, 1024, kInterval);
    view.Assign(signal, 100);
    clone.ProcessInUpdateBlocks(view, 300, Frames(100), kRate, kInterval,
                                Detail::ParameterDirection::kForward);
    for (unsigned int f = 0; f < 400; ++f)
    {
        ASSERT_NEAR(signal.GetChannel(0)[f], f / 1000.0, 2e-6) << "clip frame " << f;
    }
    mContext->Get()->EndConstruction();

    // A clip item's processors, across a seek.
    for (const Case& test : cases)
    {
        if (test.mClone)
        {
            continue;
        }
        SCOPED_TRACE(::testing::Message() << "clip item, " << test.mName);
        MakeContext(AutomationSmoothing::kLinear);
        const auto ones =
            SignalGenerator::Make(kAudioChannelType_Mono, kRate, SignalGenerator::Signal::Constant);
        InterfaceRef<IAudioGenerator> item;
        ASSERT_EQ(VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
                      mContext->Get(), kRate, InterfaceRef<IAudioGenerator>(ones),
                      {Fader(ParamRef(Keyed(fade)))}, 1.0, kRate, InterfaceRef<ITimeTransform>(), kTime_Zero,
                      &item),
                  kResultSuccess);
        AudioBuffer block;
        block.Init(1, 300);
        block.SetNumFrames(100);
        item->Render(Frames(test.mFirst), block, test.mReverse);
        block.SetNumFrames(300);
        item->Render(Frames(test.mThen), block, test.mReverse);
        for (unsigned int f = 0; f < 300; ++f)
        {
            const double frame = static_cast<double>(test.mThen + (test.mReverse ? 299 - f : f));
            ASSERT_NEAR(block.GetChannel(0)[f], std::min(frame / 1000.0, 1.0), 2e-6) << "frame " << f;
        }
        mContext->Get()->EndConstruction();
    }
}

// A mix track's stepped updates move forwards in time also in a reverse
// render; its lines follow its frames' own times, backwards there, as a clip
// track's do, whatever the blocks.
TEST_F(AutomationSmoothingTest, AMixTracksLinesFollowItsFramesInReverseToo)
{
    const std::vector<Key> fade = {{0, 0.0f, KeyframeInterpolation::kLinear},
                                   {5000, 1.0f, KeyframeInterpolation::kLinear}};
    for (bool reverse : {false, true})
    {
        for (const std::vector<unsigned int>& blocks : {std::vector<unsigned int>{1024}, {1, 3, 255, 257}})
        {
            SCOPED_TRACE(::testing::Message()
                         << (reverse ? "reversed, " : "forwards, ") << blocks.size() << " block sizes");
            MakeContext(AutomationSmoothing::kLinear);
            const auto ones =
                SignalGenerator::Make(kAudioChannelType_Mono, kRate, SignalGenerator::Signal::Constant);
            InterfaceRef<IAudioGenerator> mix;
            ASSERT_EQ(VorelFactory::CreateAudioMixTrackRenderer(
                          mContext->Get(), kRate, InterfaceRef<IAudioGenerator>(ones),
                          KeyframedParameter::Make(0.0f)->AsUnknown(),
                          ObjectPtr<AtomicValue>(new AtomicValue(0)), {Fader(ParamRef(Keyed(fade)))},
                          VL::Test::MakePanner(*mContext, kPanProcessorType_NoneMono), kAudioChannelType_Mono,
                          &mix),
                      kResultSuccess);
            mContext->Get()->EndConstruction();
            AudioBuffer block;
            block.Init(1, 1024);
            unsigned int done = 0;
            for (std::size_t b = 0; done < 6000; ++b)
            {
                const unsigned int n = std::min(blocks[b % blocks.size()], 6000 - done);
                const unsigned int first = reverse ? 6000 - done - n : done;
                block.SetNumFrames(n);
                block.Zero();
                mix->Render(Frames(first), block, reverse);
                for (unsigned int i = 0; i < n; ++i)
                {
                    const unsigned int frame = reverse ? first + n - 1 - i : first + i;
                    ASSERT_NEAR(block.GetChannel(0)[i], std::min(frame / 5000.0, 1.0), 2e-6)
                        << "frame " << frame;
                }
                done += n;
            }
        }
    }
}

// A gain that does not move costs what it costs stepped: the same bits.
TEST_F(AutomationSmoothingTest, ConstantParametersGiveTheSteppedBits)
{
    std::vector<std::vector<float>> renders[2];
    for (AutomationSmoothing smoothing : {AutomationSmoothing::kStepped, AutomationSmoothing::kLinear})
    {
        MakeContext(smoothing);
        const VL::Test::ParamList pans = {
            ParamRef(KeyframedParameter::Make(0.3f)), ParamRef(KeyframedParameter::Make(0.6f)),
            ParamRef(KeyframedParameter::Make(0.5f)), ParamRef(KeyframedParameter::Make(0.7f))};
        const InterfaceRef<IAudioProcessor> send =
            Send(ParamRef(KeyframedParameter::Make(0.8f)), kPanProcessorType_StereoTo51, pans);
        const InterfaceRef<AudioClipTrackRenderer> track = Track(
            {Fader(ParamRef(KeyframedParameter::Make(0.5f))), send},
            VL::Test::MakePanner(*mContext, kPanProcessorType_StereoTo51, pans), kAudioChannelType_Stereo);
        renders[smoothing == AutomationSmoothing::kLinear] =
            Render(*track, 6, 0, 3000, {1000}, false, InterfaceRef<AudioSendRenderer>(send).Get(), 6);
    }
    for (std::size_t c = 0; c < renders[0].size(); ++c)
    {
        EXPECT_EQ(std::memcmp(renders[0][c].data(), renders[1][c].data(), sizeof(float) * 3000), 0)
            << "channel " << c;
    }
}

// A clip's processors follow their lines in the clip's parameter time, which
// a time transform may run at another rate and either way.
TEST_F(AutomationSmoothingTest, AClipsProcessorsFollowTheirLinesInParameterTime)
{
    for (bool backward : {false, true})
    {
        SCOPED_TRACE(backward ? "backward" : "forward");
        MakeContext(AutomationSmoothing::kLinear);
        Detail::ClipProcessorChain chain({Fader(ParamRef(Keyed(kRide)))}, true);
        // Parameter time runs at half the signal's speed: 2400 frames of
        // signal cover the 1200 frames of the ride.
        const FrameRate parameterRate(96000.0);
        AudioBuffer signal;
        signal.Init(1, 2400);
        for (unsigned int i = 0; i < 2400; ++i)
        {
            signal.GetChannel(0)[i] = 1.0f;
        }
        signal.ClearSilent();
        AudioSubBuffer view;
        view.Init(1);
        view.Assign(signal, 0);
        // Backwards, the block's first frame lies one frame before the
        // parameter time given (the end of the block's time), as a reversed
        // clip gives it.
        const TickTime start = backward ? Frames(1200) : kTime_Zero;
        chain.ProcessInUpdateBlocks(view, 2400, start, parameterRate, kInterval,
                                    backward ? Detail::ParameterDirection::kBackward
                                             : Detail::ParameterDirection::kForward);
        for (unsigned int i = 0; i < 2400; ++i)
        {
            const double frame = backward ? 1199.5 - i / 2.0 : i / 2.0;
            ASSERT_NEAR(signal.GetChannel(0)[i], RideAt(frame), 2e-6) << "frame " << i;
        }
        mContext->Get()->EndConstruction();
    }
}

} // namespace
} // namespace VL
