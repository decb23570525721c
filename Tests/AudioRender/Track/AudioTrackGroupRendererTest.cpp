/*
 * Checks how a track group plays a list of tracks: each one is rendered at the requested time plus
 * its own offset, earlier ones into their caches and the last, the master, into the output. The
 * fixture supplies one render context and one call log; most tests build doubles or real
 * renderers, join them in a group, render a block, and then read the log or compare samples with
 * the source signal. Sources are known by owner objects, so a bus finds its inputs through the
 * context under the owner they were published with. Later tests cover the reuse or cloning of a
 * registered group and the refusal of null out pointers.
 */
#include <deque>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Context/SilentRenderer.h"
#include "AudioRender/Track/AudioMixTrackRenderer.h"
#include "AudioRender/Track/AudioTrackGroupRenderer.h"
#include "Basalt/Debug.h"
#include "Support/AllocationCounter.h"
#include "Support/CachedSignalTrack.h"
#include "Support/ContractCapture.h"
#include "Support/KeyframedParameter.h"
#include "Support/PannerSupport.h"
#include "Support/SignalGenerator.h"
#include "Support/TestTrackItem.h"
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
using Kind = TrackCall::Kind;
using Plans = std::deque<std::vector<DelayDependency>>;
using TrackList = std::vector<InterfaceRef<IAudioGenerator>>;

const FrameRate kRate(48000.0);

// Builds a time on the kRate frame grid, so that a block time plus an offset can be compared
// exactly: Frames(1000) shifted by Frames(100) equals Frames(1100).
TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

TickTime Seconds(double inSeconds)
{
    return TickTime::FromSeconds(inSeconds);
}

// Returns a new object on each call, used purely as an identity to publish something under; the
// 0.0f has no role. A test that needs to find the same thing again must keep the reference and
// pass it twice.
InterfaceRef<QelUnknown> MakeOwner()
{
    return KeyframedParameter::Make(0.0f)->AsUnknown();
}

class AudioTrackGroupRendererTest : public ::testing::Test
{
protected:
    // The body of a destructor runs before the members are destroyed, so the context is still
    // alive when its construction phase is ended here, after the test body and TearDown.
    ~AudioTrackGroupRendererTest() override { mContext.Get()->EndConstruction(); }

    // Makes a track double that writes each render into mLog under inNumber, which is how the
    // tests tell tracks apart and check their order.
    InterfaceRef<CachedSignalTrack> MakeTrack(int inNumber)
    {
        auto track = CachedSignalTrack::Make(inNumber, kAudioChannelType_Stereo, kRate, 1024, &mLog);
        track->SetCloneRegistry(InterfaceRef<AudioRenderContext>(mContext.Get()));
        return track;
    }

    // Creates a group through the factory and hands back the concrete class, so tests can reach
    // members such as GetOffsets and GetTracks. The default owner is evaluated per call, so groups
    // made without one never share an identity. A test that wants to instantiate the group again
    // must pass its own owner.
    InterfaceRef<AudioTrackGroupRenderer> MakeGroup(const TrackList& inTracks,
                                                    const std::vector<TickTime>& inOffsets,
                                                    const Plans& inPlans = {},
                                                    InterfaceRef<QelUnknown> inOwner = MakeOwner())
    {
        InterfaceRef<IAudioGenerator> group;
        // EXPECT rather than ASSERT, because a fatal googletest assertion can only be used in a
        // function returning void.
        EXPECT_EQ(VorelFactory::CreateAudioTrackGroupRenderer(mContext.Get(), kRate, inTracks, inPlans,
                                                              inOffsets, kAudioChannelType_Stereo, inOwner,
                                                              &group),
                  kResultSuccess);
        return InterfaceRef<AudioTrackGroupRenderer>(group);
    }

    // A mix track over an inlet over inSources, published under inOwner.
    InterfaceRef<IAudioGenerator> MakeBus(const std::vector<InterfaceRef<QelUnknown>>& inSources,
                                          const std::vector<InterfaceRef<IAudioProcessor>>& inProcessors,
                                          InterfaceRef<QelUnknown> inOwner = MakeOwner())
    {
        // The inlet gathers the sources by owner and the mix track processes what it delivers. The
        // tests publish each source before building the bus that names it, and list the source
        // ahead of the bus in the group, so that its cache is filled first.
        InterfaceRef<IAudioGenerator> inlet;
        EXPECT_EQ(VorelFactory::CreateAudioTrackInletRenderer(mContext.Get(), kRate, inSources,
                                                              kAudioChannelType_Stereo, &inlet),
                  kResultSuccess);
        InterfaceRef<IAudioGenerator> bus;
        EXPECT_EQ(VorelFactory::CreateAudioMixTrackRenderer(
                      mContext.Get(), kRate, inlet, inOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)),
                      inProcessors, VL::Test::MakePanner(mContext, kPanProcessorType_NoneStereo),
                      kAudioChannelType_Stereo, &bus),
                  kResultSuccess);
        return bus;
    }

    // Blocks rendered in these tests are at most 500 frames long, within this maximum of 1024.
    TestRenderContext mContext{{.mMaxFrames = 1024}};
    TrackCallLog mLog;
};

// Renders three tracks backwards from frame 1000 with offsets 0, 100 and -30, giving track times
// 1000, 1100 and 970. The offset is added the same way whatever the direction.
TEST_F(AudioTrackGroupRendererTest, TracksRenderToTheirCachesInOrderAndTheMasterIntoTheOutput)
{
    auto t0 = MakeTrack(0);
    auto t1 = MakeTrack(1);
    auto master = MakeTrack(2);
    auto group = MakeGroup({InterfaceRef<IAudioGenerator>(t0), InterfaceRef<IAudioGenerator>(t1),
                            InterfaceRef<IAudioGenerator>(master)},
                           {kTime_Zero, Frames(100), Frames(-30)});
    AudioBuffer output;
    output.Init(2, 500);
    // A non-zero fill makes samples that the render fails to overwrite show up in the comparison
    // below.
    VL::Test::FillConstant(output, 7.0f);
    {
        // The scope keeps the counter around the render alone, so the containers built for the
        // checks below are not counted.
        VL::Test::AllocationCounter allocations;
        group->Render(Frames(1000), output, true);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    const std::vector<TrackCall>& calls = mLog.GetCalls();
    // Fatal on purpose: the loop below indexes three entries, which would read past the end of a
    // shorter log.
    ASSERT_EQ(calls.size(), 3u);
    const TrackCall expected[] = {
        {0, Kind::kRenderToCache, Frames(1000), 500, true},
        {1, Kind::kRenderToCache, Frames(1100), 500, true},
        {2, Kind::kRender, Frames(970), 500, true},
    };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].mTrack, expected[i].mTrack);
        EXPECT_EQ(calls[i].mKind, expected[i].mKind);
        EXPECT_EQ(calls[i].mTime, expected[i].mTime);
        EXPECT_EQ(calls[i].mNumFrames, expected[i].mNumFrames);
        EXPECT_EQ(calls[i].mReverse, expected[i].mReverse);
    }
    // The block is reversed, so its first output sample is the last frame of the range: 970 + 499
    // = 1469.
    EXPECT_EQ(output.GetChannel(1)[0], master->GetSignal().SampleAt(1, 970 + 499));

    // One track is the master alone: no cache is used.
    mLog.Clear();
    auto single = MakeGroup({InterfaceRef<IAudioGenerator>(t0)}, {Frames(5)});
    single->Render(kTime_Zero, output, false);
    ASSERT_EQ(mLog.GetCalls().size(), 1u);
    EXPECT_EQ(mLog.GetCalls()[0].mKind, Kind::kRender);
    EXPECT_EQ(mLog.GetCalls()[0].mTime, Frames(5));
}

TEST_F(AudioTrackGroupRendererTest, LoopedPlaybackWrapsTheCacheRendersOfATopLevelSequence)
{
    struct Case
    {
        const char* mName;
        bool mLooping;
        bool mForward;
        bool mNested;
        double mTime;
        double mOffset;
        // Applies to the first track only; the master is expected at mTime + mOffset in each case.
        double mExpectedCacheTime;
    };
    const Case cases[] = {
        {"forward past the loop end", true, true, false, 19.5, 1.0, 10.5},
        {"forward at the loop end", true, true, false, 19.0, 1.0, 10.0},
        {"forward inside the loop", true, true, false, 18.5, 1.0, 19.5},
        {"backward at the loop start", true, false, false, 10.5, -0.5, 20.0},
        {"backward before the loop start", true, false, false, 10.2, -0.5, 19.7},
        {"backward past the loop end is left", true, false, false, 19.5, 1.0, 20.5},
        {"not looping", false, true, false, 19.5, 1.0, 20.5},
        {"nested sequence", true, true, true, 19.5, 1.0, 20.5},
    };
    Prefetcher& prefetcher = mContext.GetPrefetcher();
    prefetcher.mLoopStart = Seconds(10.0);
    prefetcher.mLoopEnd = Seconds(20.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        prefetcher.mIsLooping = c.mLooping;
        prefetcher.mIsForward = c.mForward;
        if (c.mNested)
        {
            // The iteration surrounds only the creation of the group and is closed again before
            // the render. The nested case can therefore differ from the first one only through
            // what was fixed at creation time.
            mContext.Get()->BeginIteration();
        }
        auto group = MakeGroup(
            {InterfaceRef<IAudioGenerator>(MakeTrack(0)), InterfaceRef<IAudioGenerator>(MakeTrack(1))},
            {Seconds(c.mOffset), Seconds(c.mOffset)});
        if (c.mNested)
        {
            mContext.Get()->EndIteration();
        }
        // The log belongs to the fixture and outlives each case, so it is emptied to let indexes 0
        // and 1 mean this case's tracks.
        mLog.Clear();
        AudioBuffer output;
        output.Init(2, 256);
        group->Render(Seconds(c.mTime), output, false);
        ASSERT_EQ(mLog.GetCalls().size(), 2u);
        EXPECT_EQ(mLog.GetCalls()[0].mTime, Seconds(c.mExpectedCacheTime));
        // The master is never wrapped.
        EXPECT_EQ(mLog.GetCalls()[1].mTime, Seconds(c.mTime + c.mOffset));
    }
    prefetcher.mIsLooping = false;
}

// The offset shifts both ends of a prefetch range: 2 to 3 seconds becomes 3 to 4 for the first
// track and 1.75 to 2.75 for the second. Unlike a cache render, preroll carries no time and simply
// reaches both tracks.
TEST_F(AudioTrackGroupRendererTest, PrefetchPrerollAndStateReachEveryTrack)
{
    auto t0 = MakeTrack(0);
    auto t1 = MakeTrack(1);
    auto group = MakeGroup({InterfaceRef<IAudioGenerator>(t0), InterfaceRef<IAudioGenerator>(t1)},
                           {Seconds(1.0), Seconds(-0.25)});
    group->Prefetch(TimeRange(Seconds(2.0), Seconds(3.0)), true);
    ASSERT_EQ(t0->GetSignal().GetPrefetchCalls().size(), 1u);
    ASSERT_EQ(t1->GetSignal().GetPrefetchCalls().size(), 1u);
    EXPECT_EQ(t0->GetSignal().GetPrefetchCalls()[0].mRange, TimeRange(Seconds(3.0), Seconds(4.0)));
    EXPECT_EQ(t1->GetSignal().GetPrefetchCalls()[0].mRange, TimeRange(Seconds(1.75), Seconds(2.75)));
    EXPECT_TRUE(t1->GetSignal().GetPrefetchCalls()[0].mSynchronous);

    group->Preroll();
    EXPECT_EQ(t0->GetSignal().GetPrerollCount(), 1);
    EXPECT_EQ(t1->GetSignal().GetPrerollCount(), 1);

    EXPECT_FALSE(group->IsStateful());
    // One stateful track is enough to make the group stateful, even when it is the master. The
    // answer changes after an earlier false, so it must not be remembered between questions.
    t1->GetSignal().SetStateful(true);
    EXPECT_TRUE(group->IsStateful());
}

// Twenty levels of groups, each using the one below twice (a nested sequence
// shared by two uses): whether the top keeps state is asked of every group
// once, not once per path to it (2^20 times), and each new question walks
// afresh.
TEST_F(AudioTrackGroupRendererTest, StatefulnessAsksASharedGroupOncePerQuestion)
{
    auto leaf = MakeTrack(0);
    // The bottom group holds the leaf once, so the number of times the leaf is queried equals the
    // number of times this group is walked.
    InterfaceRef<IAudioGenerator> top(MakeGroup({InterfaceRef<IAudioGenerator>(leaf)}, {kTime_Zero}));
    for (int level = 0; level < 20; ++level)
    {
        top = InterfaceRef<IAudioGenerator>(MakeGroup({top, top}, {kTime_Zero, kTime_Zero}));
    }
    // A false answer is the demanding case: no track can end the search early, so each group has
    // to be looked at.
    EXPECT_FALSE(top->IsStateful());
    EXPECT_EQ(leaf->GetSignal().GetStatefulQueries(), 1);
    leaf->GetSignal().SetStateful(true);
    EXPECT_TRUE(top->IsStateful());
    // The count is cumulative: one query for the false answer and one more for the true one.
    EXPECT_EQ(leaf->GetSignal().GetStatefulQueries(), 2);
}

TEST_F(AudioTrackGroupRendererTest, LiveParametersAndRecordCompletionReachTheTracksThatTakeThem)
{
    InterfaceRef<IAudioTrackRenderableItem> placed = VL::Test::TestTrackItem::Place(
        InterfaceRef<IAudioGenerator>(SignalGenerator::Make(kAudioChannelType_Stereo, kRate)), kTime_Zero,
        Seconds(10.0), kTime_Zero, kRate);
    // A second reference to the placed item through its concrete type, needed to read the
    // completion count after the item has gone into the clip track.
    InterfaceRef<VL::Test::TestTrackItem> item(placed);
    InterfaceRef<IAudioGenerator> clipTrack;
    ASSERT_EQ(VorelFactory::CreateAudioClipTrackRenderer(
                  mContext.Get(), kRate,
                  {CreateSilentAudioTrackRenderableItem(Seconds(-1.0), kTime_Zero, kRate), placed,
                   CreateSilentAudioTrackRenderableItem(Seconds(10.0), Seconds(20.0), kRate)},
                  MakeOwner(), ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
                  VL::Test::MakePanner(mContext, kPanProcessorType_NoneStereo), kAudioChannelType_Stereo,
                  &clipTrack),
              kResultSuccess);
    auto live = KeyframedParameter::Make(1.0f);
    // Only the level parameter is made live. The fader's switch is not, which is why exactly one
    // parameter is collected below although the fader takes two.
    live->SetLive(true);
    InterfaceRef<IAudioProcessor> fader;
    ASSERT_EQ(VorelFactory::CreateAudioFaderRenderer(
                  mContext.Get(), kRate,
                  {VL::Test::ParamRef(live), VL::Test::ParamRef(KeyframedParameter::MakeSwitch(false))},
                  &fader),
              kResultSuccess);
    // The double in the middle takes neither.
    auto group =
        MakeGroup({clipTrack, InterfaceRef<IAudioGenerator>(MakeTrack(1)), MakeBus({}, {fader})},
                  {kTime_Zero, kTime_Zero, kTime_Zero}, {{DelayDependency{}}, {}, {DelayDependency{}}});

    std::set<InterfaceRef<IRenderableAudioComponentParam>> params;
    group->GetLiveParameters(params);
    EXPECT_EQ(params.size(), 1u);
    EXPECT_EQ(params.count(VL::Test::ParamRef(live)), 1u);
    // The request goes through the group and the clip track down to the item, which must be told
    // exactly once.
    group->CompleteRecord(MakeOwner());
    EXPECT_EQ(item->GetCompleteRecordCount(), 1);
}

TEST_F(AudioTrackGroupRendererTest, WithoutTracksTheOutputIsSilence)
{
    auto group = MakeGroup({}, {});
    AudioBuffer output;
    output.Init(2, 128);
    VL::Test::FillConstant(output, 3.0f);
    group->Render(kTime_Zero, output, false);
    EXPECT_TRUE(output.IsSilent());
    // The samples are read as well, so the result does not rest on IsSilent alone; the 3.0f fill
    // would show through if the buffer were left unwritten.
    for (unsigned int i = 0; i < 128; ++i)
    {
        ASSERT_EQ(output.GetChannel(0)[i], 0.0f);
        ASSERT_EQ(output.GetChannel(1)[i], 0.0f);
    }
}

TEST_F(AudioTrackGroupRendererTest, TracksAndOffsetsOfDifferentCountsAreReported)
{
    // Has to exist before the group is made, because the mismatch is reported during creation.
    // Creation still succeeds, as MakeGroup itself expects.
    VL::Test::ContractCapture contracts;
    auto t0 = MakeTrack(0);
    auto t1 = MakeTrack(1);
    auto group =
        MakeGroup({InterfaceRef<IAudioGenerator>(t0), InterfaceRef<IAudioGenerator>(t1)}, {Frames(10)});
    ASSERT_EQ(contracts.GetCount(), 1u);
    EXPECT_EQ(contracts.GetReports()[0].mCondition, "inTracks.size() == inOffsets.size()");
    EXPECT_EQ(contracts.GetReports()[0].mFile, "Src/AudioRender/AudioTrackGroupRenderer");

    // The track without an offset renders at offset 0.
    AudioBuffer output;
    output.Init(2, 64);
    group->Render(Frames(100), output, false);
    ASSERT_EQ(mLog.GetCalls().size(), 2u);
    EXPECT_EQ(mLog.GetCalls()[0].mTime, Frames(110));
    EXPECT_EQ(mLog.GetCalls()[1].mTime, Frames(100));
}

// The plain generator must stand first for this to raise: an earlier track is rendered through its
// cache interface, while the last is rendered directly and needs none. Building the group
// succeeds, and the missing interface only shows at render.
TEST_F(AudioTrackGroupRendererTest, AnEarlierTrackWithoutACacheRaisesAtRender)
{
    auto plain = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    auto group =
        MakeGroup({InterfaceRef<IAudioGenerator>(plain), InterfaceRef<IAudioGenerator>(MakeTrack(1))},
                  {kTime_Zero, kTime_Zero});
    AudioBuffer output;
    output.Init(2, 64);
    EXPECT_THROW(group->Render(kTime_Zero, output, false), NullInterfaceException);
}

TEST_F(AudioTrackGroupRendererTest, EachTrackWithDelaysGetsThePlanAtItsPosition)
{
    VL::Test::ContractCapture contracts;
    auto source = MakeTrack(0);
    const InterfaceRef<QelUnknown> sourceOwner = MakeOwner();
    // The bus looks its source up by owner, so the double is published here by hand; the renderers
    // made by the factories receive their owner as an argument instead.
    mContext.Concrete().RegisterCachedGenerator(sourceOwner, InterfaceRef<ICachedAudioGenerator>(source));
    InterfaceRef<IAudioProcessor> send;
    ASSERT_EQ(VorelFactory::CreateAudioSendRenderer(
                  mContext.Get(), kRate, MakeOwner(),
                  {VL::Test::ParamRef(KeyframedParameter::Make(1.0f)),
                   VL::Test::ParamRef(KeyframedParameter::MakeSwitch(false))},
                  VL::Test::MakePanner(mContext, kPanProcessorType_NoneStereo), &send),
              kResultSuccess);
    InterfaceRef<AudioMixTrackRenderer> bus(MakeBus({sourceOwner}, {send}));
    // One delay belongs to the send and one to the output, so a plan for this bus needs two
    // entries.
    ASSERT_EQ(bus->GetProcessDelayCount(), 2u);

    // The double at position 0 has no delays and skips its entry.
    auto group = MakeGroup(
        {InterfaceRef<IAudioGenerator>(source), InterfaceRef<IAudioGenerator>(bus)}, {kTime_Zero, kTime_Zero},
        {{DelayDependency{0, 0, 99}}, {DelayDependency{0, 1, 0}, DelayDependency{0, 2, 40}}});
    EXPECT_EQ(contracts.GetCount(), 0u);
    EXPECT_FALSE(bus->GetProcessDelay(0).HasDelay());
    EXPECT_TRUE(bus->GetOutputDelay().HasDelay());
    EXPECT_TRUE(bus->GetOutputDelay().IsInPlace());

    // The whole graph renders without allocating; the bus hears the source
    // 40 frames late.
    AudioBuffer output;
    output.Init(2, 256);
    {
        VL::Test::AllocationCounter allocations;
        group->Render(Frames(1000), output, false);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    // The source starts at frame 1000 and the delay line starts empty, so output frames 0 to 39
    // are zero and frame 40 carries source frame 1000.
    EXPECT_EQ(output.GetChannel(1)[39], 0.0f);
    EXPECT_EQ(output.GetChannel(1)[40], source->GetSignal().SampleAt(1, 1000));

    // A plan of another length is the track's to report.
    MakeGroup({InterfaceRef<IAudioGenerator>(bus)}, {kTime_Zero}, {{DelayDependency{0, 2, 40}}});
    EXPECT_TRUE(contracts.HasSingle("inDependencies.size() == mProcessDelays.size()",
                                    "Src/AudioRender/CompensatingDelayOwnerMixin", 82));
}

TEST_F(AudioTrackGroupRendererTest, AClipTrackFeedsTheMasterDirectlyAndThroughASendIntoABus)
{
    // Track: a clip through a fader at 0.5 and a send at 0.25 into the bus,
    // whose path is 2 frames shorter: the send is delayed by 2.
    auto signal = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    const std::vector<InterfaceRef<IAudioTrackRenderableItem>> items{
        CreateSilentAudioTrackRenderableItem(Seconds(-1.0), kTime_Zero, kRate),
        VL::Test::TestTrackItem::Place(InterfaceRef<IAudioGenerator>(signal), kTime_Zero, Seconds(10.0),
                                       kTime_Zero, kRate),
        CreateSilentAudioTrackRenderableItem(Seconds(10.0), Seconds(20.0), kRate)};
    InterfaceRef<IAudioProcessor> fader;
    ASSERT_EQ(
        VorelFactory::CreateAudioFaderRenderer(mContext.Get(), kRate,
                                               {VL::Test::ParamRef(KeyframedParameter::Make(0.5f)),
                                                VL::Test::ParamRef(KeyframedParameter::MakeSwitch(false))},
                                               &fader),
        kResultSuccess);
    // The bus names this owner as its source, so it receives what the send puts out and not the
    // track's own output.
    const InterfaceRef<QelUnknown> sendOwner = MakeOwner();
    InterfaceRef<IAudioProcessor> send;
    ASSERT_EQ(VorelFactory::CreateAudioSendRenderer(
                  mContext.Get(), kRate, sendOwner,
                  {VL::Test::ParamRef(KeyframedParameter::Make(0.25f)),
                   VL::Test::ParamRef(KeyframedParameter::MakeSwitch(false))},
                  VL::Test::MakePanner(mContext, kPanProcessorType_NoneStereo), &send),
              kResultSuccess);
    const InterfaceRef<QelUnknown> trackOwner = MakeOwner();
    InterfaceRef<IAudioGenerator> track;
    ASSERT_EQ(VorelFactory::CreateAudioClipTrackRenderer(
                  mContext.Get(), kRate, items, trackOwner, ObjectPtr<AtomicValue>(new AtomicValue(0)),
                  {fader, send}, VL::Test::MakePanner(mContext, kPanProcessorType_NoneStereo),
                  kAudioChannelType_Stereo, &track),
              kResultSuccess);
    const InterfaceRef<QelUnknown> busOwner = MakeOwner();
    InterfaceRef<IAudioGenerator> bus = MakeBus({sendOwner}, {}, busOwner);
    // The master mixes the track and the bus, so the same signal reaches it twice: directly at
    // 0.5, and through the send at 0.25 * 0.5 = 0.125.
    InterfaceRef<IAudioGenerator> master = MakeBus({trackOwner, busOwner}, {});
    // The order follows the signal: the track fills its cache and the send, the bus reads the
    // send, and the master reads both. The track's first entry delays its send by 2 frames, and
    // its second leaves the output undelayed.
    auto group = MakeGroup(
        {track, bus, master}, {kTime_Zero, kTime_Zero, kTime_Zero},
        {{DelayDependency{0, 1, 2}, DelayDependency{0, 2, 0}}, {DelayDependency{}}, {DelayDependency{}}});

    // Two blocks: the send's delay carries across them.
    AudioBuffer output;
    output.Init(2, 1024);
    for (const unsigned int start : {0u, 300u})
    {
        SCOPED_TRACE(start);
        // The buffer is shortened to 300 frames, so the second block at frame 300 continues
        // exactly where the first one stopped.
        output.SetNumFrames(300);
        {
            VL::Test::AllocationCounter allocations;
            group->Render(Frames(start), output, false);
            EXPECT_EQ(allocations.GetCount(), 0u);
        }
        for (unsigned int ch = 0; ch < 2; ++ch)
        {
            for (unsigned int i = 0; i < 300; ++i)
            {
                const unsigned int frame = start + i;
                const float direct = 0.5f * signal->SampleAt(ch, frame);
                // At frame 300 the direct part comes from source frame 300 but the sent part from
                // 298, which was rendered in the previous block and so has to come out of the
                // delay line. The gains are powers of two and scale floats without rounding, which
                // lets the comparison be exact.
                const float sent = frame < 2 ? 0.0f : 0.25f * (0.5f * signal->SampleAt(ch, frame - 2));
                ASSERT_EQ(output.GetChannel(ch)[i], direct + sent) << "channel " << ch << " frame " << frame;
            }
        }
    }
}

// Leaves the nesting limit at 200, whatever a test set.
class AudioTrackGroupViaCloningTest : public AudioTrackGroupRendererTest
{
protected:
    static constexpr const char* kKey = "Halm.Vorel.ComplexityBeforeRender";

    // The entry must be in place before Initialize, which picks the limit up from it. Removing the
    // entry afterwards does not undo the limit, so a changed value stays in force until the next
    // call.
    static void SetLimit(const char* inLimit)
    {
        Basalt::debug::DebugDatabase::Instance().SetEntry(kKey, inLimit);
        Initialize();
        Basalt::debug::DebugDatabase::Instance().RemoveEntry(kKey);
    }

    // Googletest runs this even after a fatal failure in the test body, so a lowered limit does
    // not carry over into later tests.
    void TearDown() override
    {
        SetLimit("200");
        Shutdown();
    }

    // Asks the context for a use of the group registered under inOwner. The result code is
    // returned unchecked because some tests expect success and others -1.
    int Instantiate(const InterfaceRef<QelUnknown>& inOwner, InterfaceRef<IAudioGenerator>& ioGenerator)
    {
        return VorelFactory::CreateAudioTrackGroupRendererViaCloning(mContext.Get(), kRate, inOwner,
                                                                     &ioGenerator);
    }
};

// A group that keeps no state between renders can be shared, so three requests return the same
// object and the number of registered instances stays at 1.
TEST_F(AudioTrackGroupViaCloningTest, AStatelessSequenceServesEveryUseItself)
{
    const InterfaceRef<QelUnknown> owner = MakeOwner();
    auto group = MakeGroup({InterfaceRef<IAudioGenerator>(MakeTrack(0))}, {kTime_Zero}, {}, owner);
    for (int use = 0; use < 3; ++use)
    {
        InterfaceRef<IAudioGenerator> instance;
        ASSERT_EQ(Instantiate(owner, instance), kResultSuccess);
        EXPECT_EQ(instance.Get(), static_cast<IAudioGenerator*>(group.Get()));
    }
    unsigned int count = 0;
    mContext.Concrete().FindTrackGroup(owner, count);
    EXPECT_EQ(count, 1u);
}

// With a limit of 3, the original and two clones use up the allowance. The next request still
// succeeds but yields the shared silent renderer.
TEST_F(AudioTrackGroupViaCloningTest, AStatefulSequenceIsClonedUpToTheLimitThenSilent)
{
    SetLimit("3");
    const InterfaceRef<QelUnknown> owner = MakeOwner();
    auto track = MakeTrack(0);
    track->GetSignal().SetStateful(true);
    const InterfaceRef<QelUnknown> trackOwner = MakeOwner();
    // The bus finds the track under this owner, so the track has to be registered before MakeBus
    // runs.
    mContext.Concrete().RegisterCachedGenerator(trackOwner, InterfaceRef<ICachedAudioGenerator>(track));
    InterfaceRef<IAudioGenerator> bus = MakeBus({trackOwner}, {});
    auto group = MakeGroup({InterfaceRef<IAudioGenerator>(track), bus}, {Frames(10), kTime_Zero},
                           {{}, {DelayDependency{}}}, owner);

    // The registered group is the first instance; two clones make three.
    std::vector<InterfaceRef<AudioTrackGroupRenderer>> clones;
    for (int use = 0; use < 2; ++use)
    {
        InterfaceRef<IAudioGenerator> instance;
        ASSERT_EQ(Instantiate(owner, instance), kResultSuccess);
        InterfaceRef<AudioTrackGroupRenderer> clone(instance);
        ASSERT_TRUE(clone);
        EXPECT_NE(clone.Get(), group.Get());
        EXPECT_EQ(clone->GetOffsets(), group->GetOffsets());
        clones.push_back(clone);
    }
    // Full copies: nothing of one instance is shared with another.
    EXPECT_NE(clones[0]->GetTracks()[0].Get(), clones[1]->GetTracks()[0].Get());
    EXPECT_NE(clones[0]->GetTracks()[1].Get(), clones[1]->GetTracks()[1].Get());
    EXPECT_NE(clones[0]->GetTracks()[1].Get(), bus.Get());
    unsigned int count = 0;
    mContext.Concrete().FindTrackGroup(owner, count);
    EXPECT_EQ(count, 3u);

    // Each clone's bus mixes its own track's cache.
    AudioBuffer output;
    output.Init(2, 128);
    clones[1]->Render(Frames(50), output, false);
    // The clone renders at 50 and its track has an offset of 10, so output frame 3 is source frame
    // 50 + 10 + 3 = 63. Only this clone has rendered so far, so a bus wired to another instance's
    // cache would not find this block there.
    EXPECT_EQ(output.GetChannel(0)[3], track->GetSignal().SampleAt(0, 63));

    InterfaceRef<IAudioGenerator> silent;
    ASSERT_EQ(Instantiate(owner, silent), kResultSuccess);
    EXPECT_EQ(silent.Get(), SilentRenderer::Acquire(kAudioChannelType_Stereo).Get());
}

TEST_F(AudioTrackGroupViaCloningTest, ADelayPlanKeepsStateAndEveryInstanceIsDelayedByIt)
{
    // A track of a stateless signal, no processors: only its delay line keeps
    // state between renders.
    auto signal = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    InterfaceRef<IAudioGenerator> track;
    ASSERT_EQ(VorelFactory::CreateAudioClipTrackRenderer(
                  mContext.Get(), kRate,
                  {CreateSilentAudioTrackRenderableItem(Seconds(-1.0), kTime_Zero, kRate),
                   VL::Test::TestTrackItem::Place(InterfaceRef<IAudioGenerator>(signal), kTime_Zero,
                                                  Seconds(10.0), kTime_Zero, kRate),
                   CreateSilentAudioTrackRenderableItem(Seconds(10.0), Seconds(20.0), kRate)},
                  MakeOwner(), ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
                  VL::Test::MakePanner(mContext, kPanProcessorType_NoneStereo), kAudioChannelType_Stereo,
                  &track),
              kResultSuccess);
    const InterfaceRef<QelUnknown> owner = MakeOwner();
    // The track has no processors, so its plan is the single entry for its output, here 7 frames.
    auto group = MakeGroup({track}, {kTime_Zero}, {{DelayDependency{0, 0, 7}}}, owner);
    // Two uses of one group would interleave two streams in one delay line.
    EXPECT_TRUE(group->IsStateful());

    InterfaceRef<IAudioGenerator> second;
    ASSERT_EQ(Instantiate(owner, second), kResultSuccess);
    ASSERT_NE(second.Get(), static_cast<IAudioGenerator*>(group.Get()));
    // Each instance plays both blocks before the next one starts. With a shared delay line, the
    // second instance would begin with frames 121 to 127 left over from the first instead of 7
    // zeros.
    for (IAudioGenerator* instance : {static_cast<IAudioGenerator*>(group.Get()), second.Get()})
    {
        SCOPED_TRACE(instance == second.Get() ? "second instance" : "first instance");
        AudioBuffer output;
        output.Init(2, 64);
        for (const long long start : {0LL, 64LL})
        {
            instance->Render(Frames(start), output, false);
            for (unsigned int i = 0; i < 64; ++i)
            {
                const long long frame = start + i;
                // Frame 64 opens the second block and expects source frame 57, which was rendered
                // in the first block and kept in the delay line.
                const float expected = frame < 7 ? 0.0f : signal->SampleAt(1, frame - 7);
                ASSERT_EQ(output.GetChannel(1)[i], expected) << "frame " << frame;
            }
        }
    }
}

// A group is found by its owner together with the nesting depth it was made at. A failed request
// must leave the caller's reference alone, which is why it starts out holding a recognisable
// generator.
TEST_F(AudioTrackGroupViaCloningTest, NoGroupOrAnotherNestingDepthGivesMinusOne)
{
    const InterfaceRef<QelUnknown> owner = MakeOwner();
    InterfaceRef<IAudioGenerator> untouched(SignalGenerator::Make(kAudioChannelType_Stereo, kRate));
    InterfaceRef<IAudioGenerator> instance = untouched;
    EXPECT_EQ(Instantiate(owner, instance), -1);
    EXPECT_EQ(instance.Get(), untouched.Get());

    // The returned reference is dropped at once, so the last request below succeeds only because
    // the context keeps the group.
    MakeGroup({InterfaceRef<IAudioGenerator>(MakeTrack(0))}, {kTime_Zero}, {}, owner);
    mContext.Get()->BeginIteration();
    EXPECT_EQ(Instantiate(owner, instance), -1);
    EXPECT_EQ(instance.Get(), untouched.Get());
    mContext.Get()->EndIteration();
    // Back at the depth where the group was made, the same owner finds it again, so the failed
    // attempt in between did no harm to the registration.
    EXPECT_EQ(Instantiate(owner, instance), kResultSuccess);
}

TEST_F(AudioTrackGroupRendererTest, FactoriesRefuseANullOutPointer)
{
    // Each lambda has its own type, so std::function is what lets them share one array.
    const std::function<int()> calls[] = {
        [&]
        {
            return VorelFactory::CreateAudioMixTrackRenderer(
                mContext.Get(), kRate, InterfaceRef<IAudioGenerator>(), MakeOwner(),
                ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
                VL::Test::MakePanner(mContext, kPanProcessorType_NoneStereo), kAudioChannelType_Stereo,
                nullptr);
        },
        [&]
        {
            return VorelFactory::CreateAudioTrackInletRenderer(mContext.Get(), kRate, {},
                                                               kAudioChannelType_Stereo, nullptr);
        },
        [&]
        {
            return VorelFactory::CreateAudioTrackGroupRenderer(
                mContext.Get(), kRate, {}, {}, {}, kAudioChannelType_Stereo, MakeOwner(), nullptr);
        },
        [&]
        {
            // No group is registered under this new owner, which would give -1. Getting
            // kResultNotSupported instead shows that the pointer is checked before the lookup.
            return VorelFactory::CreateAudioTrackGroupRendererViaCloning(mContext.Get(), kRate, MakeOwner(),
                                                                         nullptr);
        },
    };
    for (const auto& call : calls)
    {
        // A new capture for each call keeps the expected count at 1; a shared one would add up the
        // reports of the earlier calls.
        VL::Test::ContractCapture contracts;
        EXPECT_EQ(call(), kResultNotSupported);
        ASSERT_EQ(contracts.GetCount(), 1u);
        EXPECT_EQ(contracts.GetReports()[0].mCondition, "outGenerator != nullptr");
    }
    // Nothing was registered.
    EXPECT_FALSE(mContext.Concrete().FindCachedGenerator(MakeOwner()));
}

} // namespace
} // namespace VL
