/*
 * Checks the renderer that adds several sources into a buffer its caller owns. A source is either
 * a plain generator, rendered at the time asked for, or an owner object under which a cache is
 * registered with the render context, whose stored audio is mixed as it stands. The fixture holds
 * the context and a call log shared by the track doubles. The tests register a cache before making
 * the inlet, and fill it through RenderToCache before rendering, since the inlet's Render does not
 * run the track behind it.
 */
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Track/AudioTrackInletRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/CachedSignalTrack.h"
#include "Support/ContractCapture.h"
#include "Support/KeyframedParameter.h"
#include "Support/PannerSupport.h"
#include "Support/SignalGenerator.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::CachedSignalTrack;
using Test::KeyframedParameter;
using Test::SignalGenerator;
using Test::TestRenderContext;
using Test::TrackCall;
using Test::TrackCallLog;
using Signal = SignalGenerator::Signal;

const FrameRate kRate(48000.0);

TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

InterfaceRef<QelUnknown> MakeOwner()
{
    // The parameter serves only as an identity to register a cache under. An inlet given one
    // without a registered cache leaves it out of its source count.
    return KeyframedParameter::Make(0.0f)->AsUnknown();
}

class AudioTrackInletRendererTest : public ::testing::Test
{
protected:
    // EndConstruction runs in the destructor body, where mContext and mLog still exist; members
    // are destroyed only after it returns.
    ~AudioTrackInletRendererTest() override { mContext.Get()->EndConstruction(); }

    InterfaceRef<AudioTrackInletRenderer> MakeInlet(const std::vector<InterfaceRef<QelUnknown>>& inSources)
    {
        InterfaceRef<IAudioGenerator> inlet;
        EXPECT_EQ(VorelFactory::CreateAudioTrackInletRenderer(mContext.Get(), kRate, inSources,
                                                              kAudioChannelType_Stereo, &inlet),
                  kResultSuccess);
        return InterfaceRef<AudioTrackInletRenderer>(inlet);
    }

    // A track double published under inOwner, as a track publishes its cache.
    InterfaceRef<CachedSignalTrack> MakeRegisteredTrack(int inNumber, const InterfaceRef<QelUnknown>& inOwner)
    {
        // The doubles share the fixture's mLog, so one list shows the order of calls across
        // tracks, and inNumber comes back as mTrack to tell them apart.
        auto track = CachedSignalTrack::Make(inNumber, kAudioChannelType_Stereo, kRate, 1024, &mLog);
        mContext.Concrete().RegisterCachedGenerator(inOwner, InterfaceRef<ICachedAudioGenerator>(track));
        return track;
    }

    TestRenderContext mContext{{.mMaxFrames = 1024}};
    TrackCallLog mLog;
};

TEST_F(AudioTrackInletRendererTest, AddsTheCachesOfRegisteredOwnersAndIgnoresTheRest)
{
    const InterfaceRef<QelUnknown> registered = MakeOwner();
    const InterfaceRef<QelUnknown> never = MakeOwner();
    auto track = MakeRegisteredTrack(1, registered);
    // The unregistered owner comes first, so the count of 1 shows that it is skipped without
    // ending the walk over the list.
    auto inlet = MakeInlet({never, registered});
    EXPECT_EQ(inlet->GetSourceCount(), 1u);

    track->RenderToCache(256, Frames(500), false);
    // Drops whatever RenderToCache logged, so the single call expected below is the inlet's own.
    mLog.Clear();
    AudioBuffer bus;
    bus.Init(2, 256);
    // A bus of ones tells adding from overwriting: frame 0 must become 1.0 plus sample 500, where
    // the cache was rendered, and not sample 9000, the time given to the inlet.
    VL::Test::FillConstant(bus, 1.0f);
    {
        VL::Test::AllocationCounter allocations;
        inlet->Render(Frames(9000), bus, false);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    // The cache as it stood, whatever the inlet's time: the inlet adds.
    ASSERT_EQ(mLog.GetCalls().size(), 1u);
    EXPECT_EQ(mLog.GetCalls()[0].mKind, TrackCall::Kind::kMixCachedAudio);
    for (unsigned int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(bus.GetChannel(0)[i], 1.0f + track->GetSignal().SampleAt(0, 500 + i));
        ASSERT_EQ(bus.GetChannel(1)[i], 1.0f + track->GetSignal().SampleAt(1, 500 + i));
    }

    // Over nothing the buffer stays as it was, silent flag included.
    auto empty = MakeInlet({never});
    EXPECT_EQ(empty->GetSourceCount(), 0u);
    // Zero raises the silent flag again after the mix above; rendering no sources must not lower
    // it.
    bus.Zero();
    empty->Render(kTime_Zero, bus, false);
    EXPECT_TRUE(bus.IsSilent());
}

TEST_F(AudioTrackInletRendererTest, UnderAPanningMixTrackAnInletOfCachesLeavesTheSharedScratchAlone)
{
    // The mix track holds the scratch buffer its inlet would share (same
    // layout, same nesting) while the inlet runs; caches need none.
    VL::Test::ContractCapture contracts;
    const InterfaceRef<QelUnknown> owner = MakeOwner();
    auto track = MakeRegisteredTrack(1, owner);
    auto inlet = MakeInlet({owner});
    InterfaceRef<IAudioGenerator> bus;
    ASSERT_EQ(VorelFactory::CreateAudioMixTrackRenderer(
                  mContext.Get(), kRate, InterfaceRef<IAudioGenerator>(inlet), MakeOwner(),
                  ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
                  VL::Test::MakePanner(mContext, kPanProcessorType_StereoToStereo,
                                       {VL::Test::ParamRef(KeyframedParameter::Make(0.5f))}),
                  kAudioChannelType_Stereo, &bus),
              kResultSuccess);
    // The cache is filled by hand at frame 700, the time the mix track is then asked for. Without
    // this the output would lack the track's signal.
    track->RenderToCache(256, Frames(700), false);
    AudioBuffer output;
    output.Init(2, 256);
    bus->Render(Frames(700), output, false);
    EXPECT_EQ(contracts.GetCount(), 0u);
    // A centred balance copies its input.
    for (unsigned int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(output.GetChannel(0)[i], track->GetSignal().SampleAt(0, 700 + i));
        ASSERT_EQ(output.GetChannel(1)[i], track->GetSignal().SampleAt(1, 700 + i));
    }
}

TEST_F(AudioTrackInletRendererTest, PlainGeneratorsRenderAtTheInletsTimeAndAreAdded)
{
    auto ramp = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    auto constant = SignalGenerator::Make(kAudioChannelType_Stereo, kRate, Signal::Constant);
    const InterfaceRef<QelUnknown> owner = MakeOwner();
    auto track = MakeRegisteredTrack(1, owner);
    auto inlet = MakeInlet({ramp->AsUnknown(), owner, constant->AsUnknown()});
    EXPECT_EQ(inlet->GetSourceCount(), 3u);

    AudioBuffer bus;
    bus.Init(2, 300);
    bus.Zero();
    {
        VL::Test::AllocationCounter allocations;
        inlet->Render(Frames(40), bus, true);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    ASSERT_EQ(ramp->GetRenderCalls().size(), 1u);
    EXPECT_EQ(ramp->GetRenderCalls()[0].mTime, Frames(40));
    EXPECT_TRUE(ramp->GetRenderCalls()[0].mReverse);
    // The constant signal is worth channel + 1, so 1.0 and 2.0. With 300 frames from 40, frame 0
    // expects ramp sample 339 and frame 299 sample 40, each plus that constant.
    for (unsigned int ch = 0; ch < 2; ++ch)
    {
        for (unsigned int i = 0; i < 300; ++i)
        {
            // Reverse: frame i holds the sample of 40 + 299 - i; the cache
            // (never filled) adds nothing.
            ASSERT_EQ(bus.GetChannel(ch)[i], ramp->SampleAt(ch, 40 + 299 - i) + static_cast<float>(ch + 1));
        }
    }

    // Prefetch reaches the plain generators only: the tracks behind caches
    // are prefetched through their group. A pending prefetch is run from the
    // render and left pending for the sources below.
    const TimeRange range(Frames(0), Frames(480));
    inlet->Prefetch(range, true);
    EXPECT_EQ(ramp->GetPrefetchCount(), 1);
    EXPECT_EQ(constant->GetPrefetchCount(), 1);
    EXPECT_EQ(track->GetSignal().GetPrefetchCount(), 0);
    Prefetcher& prefetcher = mContext.GetPrefetcher();
    // The pending flag and two ranges are set by hand. Render then makes one Prefetch call per
    // range, which brings the ramp's calls from 1 to 3; index 0 is the explicit synchronous call
    // above.
    prefetcher.mPrefetchPending = true;
    prefetcher.mRanges = {TimeRange(Frames(0), Frames(10)), TimeRange(Frames(20), Frames(30))};
    inlet->Render(kTime_Zero, bus, false);
    EXPECT_TRUE(prefetcher.mPrefetchPending);
    ASSERT_EQ(ramp->GetPrefetchCalls().size(), 3u);
    EXPECT_EQ(ramp->GetPrefetchCalls()[1].mRange, prefetcher.mRanges[0]);
    EXPECT_EQ(ramp->GetPrefetchCalls()[2].mRange, prefetcher.mRanges[1]);
    EXPECT_FALSE(ramp->GetPrefetchCalls()[2].mSynchronous);
    prefetcher.mPrefetchPending = false;
}

TEST_F(AudioTrackInletRendererTest, IsStatefulWhenASourceIs)
{
    struct Case
    {
        const char* mName;
        bool mGeneratorStateful;
        bool mTrackStateful;
        bool mExpected;
    };
    const Case cases[] = {
        {"none", false, false, false},
        {"a plain generator", true, false, true},
        {"a track behind a cache", false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        auto generator = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        generator->SetStateful(c.mGeneratorStateful);
        // The context lives through the whole loop, so each pass needs a new owner; reusing one
        // would register a second track under a key that already has one.
        const InterfaceRef<QelUnknown> owner = MakeOwner();
        auto track = MakeRegisteredTrack(1, owner);
        track->GetSignal().SetStateful(c.mTrackStateful);
        EXPECT_EQ(MakeInlet({generator->AsUnknown(), owner})->IsStateful(), c.mExpected);
    }
}

TEST_F(AudioTrackInletRendererTest, CloneTakesTheRegisteredClonesOfCachedSourcesAndClonesTheRest)
{
    const InterfaceRef<QelUnknown> clonedOwner = MakeOwner();
    const InterfaceRef<QelUnknown> freshOwner = MakeOwner();
    auto cloned = MakeRegisteredTrack(1, clonedOwner);
    auto fresh = MakeRegisteredTrack(2, freshOwner);
    auto generator = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    // Both tracks get the context as their clone registry, which is how the inlet's Clone can find
    // a clone made elsewhere.
    for (auto* track : {cloned.Get(), fresh.Get()})
    {
        track->GetSignal().SetStateful(true);
        track->SetCloneRegistry(InterfaceRef<AudioRenderContext>(mContext.Get()));
    }
    generator->SetStateful(true);
    auto inlet = MakeInlet({clonedOwner, freshOwner, generator->AsUnknown()});

    // Track 1 was cloned already (with its group); track 2 is cloned now.
    InterfaceRef<CachedSignalTrack> clone1(cloned->Clone());
    InterfaceRef<AudioTrackInletRenderer> copy(inlet->Clone());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), inlet.Get());
    EXPECT_EQ(copy->GetSourceCount(), 3u);
    // A count of 1 for track 1 means the inlet took the clone made above; making its own would
    // give 2.
    EXPECT_EQ(cloned->GetSignal().GetCloneCount(), 1);
    EXPECT_EQ(fresh->GetSignal().GetCloneCount(), 1);
    EXPECT_EQ(generator->GetCloneCount(), 1);
    // Comes after the counts are read. It has to yield the clone the copy already holds, since
    // filling clone2's cache is what brings track 2 into the copy's mix.
    InterfaceRef<CachedSignalTrack> clone2(fresh->Clone());

    // The copy mixes the clones' caches and renders the generator's clone.
    clone1->RenderToCache(64, kTime_Zero, false);
    clone2->RenderToCache(64, kTime_Zero, false);
    mLog.Clear();
    AudioBuffer bus;
    bus.Init(2, 64);
    bus.Zero();
    copy->Render(kTime_Zero, bus, false);
    ASSERT_EQ(mLog.GetCalls().size(), 2u);
    EXPECT_EQ(mLog.GetCalls()[0].mTrack, 1);
    EXPECT_EQ(mLog.GetCalls()[1].mTrack, 2);
    EXPECT_EQ(generator->GetRenderCount(), 0);
    // Three equal ramps meet here: two caches and the generator's clone. For a sample s the sum
    // goes s, 2s, 3s; doubling is exact in float, so the sum and 3.0f * s each round once and
    // compare equal.
    EXPECT_EQ(bus.GetChannel(0)[5], 3.0f * generator->SampleAt(0, 5));
}

TEST_F(AudioTrackInletRendererTest, ASendNotClonedWithItsTrackLeavesAnEmptySourceThatRaises)
{
    InterfaceRef<IAudioProcessor> send;
    const InterfaceRef<QelUnknown> owner = MakeOwner();
    ASSERT_EQ(VorelFactory::CreateAudioSendRenderer(
                  mContext.Get(), kRate, owner,
                  {VL::Test::ParamRef(KeyframedParameter::Make(1.0f)),
                   VL::Test::ParamRef(KeyframedParameter::MakeSwitch(false))},
                  VL::Test::MakePanner(mContext, kPanProcessorType_NoneStereo), &send),
              kResultSuccess);
    auto inlet = MakeInlet({owner});
    // No track double is registered here, yet the inlet counts one source: creating the send put a
    // cache under the owner.
    ASSERT_EQ(inlet->GetSourceCount(), 1u);
    // Only the inlet is cloned, so there is no clone of the send to find. Clone still returns a
    // copy; the empty source shows only when Render reaches it.
    InterfaceRef<IAudioGenerator> copy = inlet->Clone();
    AudioBuffer bus;
    bus.Init(2, 64);
    bus.Zero();
    EXPECT_THROW(copy->Render(kTime_Zero, bus, false), NullInterfaceException);
}

} // namespace
} // namespace VL
