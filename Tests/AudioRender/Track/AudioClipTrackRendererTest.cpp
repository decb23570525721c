/*
 * Exercises a clip track renderer through its public calls and compares its output sample by
 * sample with what recording signal generators say they produced. The fixture owns a render
 * context and builds clips, item lists, processors and a panner on it; tests hand these to the
 * factory, render blocks at chosen track times and read back both the audio and the calls that
 * reached the clips. Control runs from the track to the item under the playhead, then to the clip
 * in its own time, the processors, the panner and last the output delay. The context, the owner
 * and the mute value are shared by the tracks of one test. A new context has to be in place before
 * anything is built on it.
 */
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Delay/CompensatingDelayOwnerMixin.h"
#include "AudioRender/Processor/AudioSendRenderer.h"
#include "AudioRender/Track/AudioClipTrackRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/HostTransition.h"
#include "Support/KeyframedParameter.h"
#include "Support/PannerSupport.h"
#include "Support/RecordingMeterSetter.h"
#include "Support/SignalGenerator.h"
#include "Support/TestRenderContext.h"
#include "Support/TestTrackItem.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::KeyframedParameter;
using Test::ParamList;
using Test::ParamRef;
using Test::RenderContextSettings;
using Test::SignalGenerator;
using Test::TestRenderContext;
using Test::TestTrackItem;
using ItemList = AudioClipTrackRenderer::ItemList;
using ProcessorList = AudioClipTrackRenderer::ProcessorList;
using Signal = SignalGenerator::Signal;

// Track and clips share this rate unless a test says otherwise, so one second is 48000 frames and
// the frame sums in the tests stay whole.
const FrameRate kRate(48000.0);

// Frame-exact offset in time. Seconds(2.0) - Frames(100) is frame 95900, which is how the tests
// place a block boundary at a known distance from an item edge.
TickTime Frames(long long inFrames)
{
    return TickTime(inFrames, kRate);
}

TickTime Seconds(double inSeconds)
{
    return TickTime::FromSeconds(inSeconds);
}

enum class Panning
{
    // The panner keeps the track's own layout, so output channel c is track channel c.
    kPassThrough,
    // Stereo onto channels 5 and 9 of 16, without gain: the output shows the
    // track signal exactly, in another layout.
    kDirect
};

class AudioClipTrackRendererTest : public ::testing::Test
{
protected:
    // The body runs after the member initialisers, so the owner and the mute value already exist
    // when the default context is made.
    AudioClipTrackRendererTest() { Reset({}); }

    // Registries hold the tracks until construction ends.
    ~AudioClipTrackRendererTest() override { mContext->Get()->EndConstruction(); }

    // Swaps in a context with other settings. Anything a test wants on the new context, tracks and
    // processors alike, has to be built after this call, since the helpers below take whatever
    // mContext holds at that moment.
    void Reset(const RenderContextSettings& inSettings)
    {
        // The constructor calls this with no context yet, so there is nothing to end the first
        // time.
        if (mContext)
        {
            mContext->Get()->EndConstruction();
        }
        mContext = std::make_unique<TestRenderContext>(inSettings);
    }

    // The generator plays two parts: it feeds the track and logs the calls it gets, and its
    // SampleAt() gives the expected value for a channel and frame, so tests need no stored
    // reference audio. The Constant signal reads 1.0 in channel 0 and 2.0 in channel 1, which lets
    // a test notice swapped channels.
    InterfaceRef<SignalGenerator> Clip(Signal inSignal = Signal::Ramp,
                                       AudioChannelType inLayout = kAudioChannelType_Stereo)
    {
        return SignalGenerator::Make(inLayout, kRate, inSignal);
    }

    // The item covers [inStart, inEnd) of the track, and inOrigin is the track time where the
    // clip's own time is zero. Clip time is therefore track time minus inOrigin: with an origin of
    // 0.5 s, track time 1.0 s plays the clip from 0.5 s. The origin may lie before the start,
    // which trims the head of the clip.
    static InterfaceRef<IAudioTrackRenderableItem> Item(const InterfaceRef<SignalGenerator>& inClip,
                                                        const TickTime& inStart, const TickTime& inEnd,
                                                        const TickTime& inOrigin)
    {
        return TestTrackItem::Place(InterfaceRef<IAudioGenerator>(inClip), inStart, inEnd, inOrigin, kRate);
    }

    static InterfaceRef<IAudioTrackRenderableItem> Silent(const TickTime& inStart, const TickTime& inEnd)
    {
        return CreateSilentAudioTrackRenderableItem(inStart, inEnd, kRate);
    }

    // Silence [0, 1 s), clip A over [1 s, 2 s) with its time zero at 0.5 s,
    // clip B over [2 s, 3 s) with its time zero at 2 s, silence to 60 s.
    ItemList TwoClips(const InterfaceRef<SignalGenerator>& inA, const InterfaceRef<SignalGenerator>& inB)
    {
        // By index the list is 0 silence, 1 clip A, 2 clip B, 3 silence; the tests that check
        // GetCurrentItem() rely on these positions. A's origin differs from its start on purpose,
        // so a renderer that passed on track time, or time since the item's start, would give the
        // wrong samples.
        return {Silent(kTime_Zero, Seconds(1.0)), Item(inA, Seconds(1.0), Seconds(2.0), Seconds(0.5)),
                Item(inB, Seconds(2.0), Seconds(3.0), Seconds(2.0)), Silent(Seconds(3.0), Seconds(60.0))};
    }

    // An impulse at track time 1 s: silence, the clip over [1 s, 2 s) with its
    // time zero at 1 s, silence.
    ItemList ImpulseAtOneSecond(const InterfaceRef<SignalGenerator>& inClip)
    {
        return {Silent(kTime_Zero, Seconds(1.0)), Item(inClip, Seconds(1.0), Seconds(2.0), Seconds(1.0)),
                Silent(Seconds(2.0), Seconds(60.0))};
    }

    // inLayout matters only for pass-through, where the panner has to match the track's channel
    // count. The direct panner takes stereo alone.
    InterfaceRef<IAudioPanProcessor> Panner(Panning inPanning,
                                            AudioChannelType inLayout = kAudioChannelType_Stereo)
    {
        if (inPanning == Panning::kPassThrough)
        {
            const PanProcessorType type = inLayout == kAudioChannelType_Mono ? kPanProcessorType_NoneMono
                                                                             : kPanProcessorType_NoneStereo;
            return VL::Test::MakePanner(*mContext, type);
        }
        InterfaceRef<IAudioPanProcessor> panner;
        // EXPECT and not ASSERT in the helpers that return a value: ASSERT leaves the function
        // with a plain return, which compiles only in a function returning void.
        EXPECT_EQ(VorelFactory::CreateDirectAudioPanProcessorRenderer(
                      mContext->Get(), kRate, kPanProcessorType_StereoTo16Channel, {5, 9}, &panner),
                  kResultSuccess);
        return panner;
    }

    // The two parameters are the gain and a mute switch that stays off. The caller keeps its
    // reference to inGain and can count evaluations or ask for the expected value at a time.
    InterfaceRef<IAudioProcessor> Fader(const InterfaceRef<KeyframedParameter>& inGain)
    {
        InterfaceRef<IAudioProcessor> fader;
        EXPECT_EQ(VorelFactory::CreateAudioFaderRenderer(
                      mContext->Get(), kRate,
                      {ParamRef(inGain), ParamRef(KeyframedParameter::MakeSwitch(false))}, &fader),
                  kResultSuccess);
        return fader;
    }

    // A send at level 1 into a stereo bus.
    InterfaceRef<IAudioProcessor> Send()
    {
        InterfaceRef<IAudioProcessor> send;
        // Each send gets an owner object of its own, apart from mOwner, so that it is not
        // registered under the identity of the track.
        EXPECT_EQ(
            VorelFactory::CreateAudioSendRenderer(
                mContext->Get(), kRate, KeyframedParameter::Make(0.0f)->AsUnknown(),
                {ParamRef(KeyframedParameter::Make(1.0f)), ParamRef(KeyframedParameter::MakeSwitch(false))},
                VL::Test::MakePanner(*mContext, kPanProcessorType_NoneStereo), &send),
            kResultSuccess);
        return send;
    }

    // Builds the track through the factory and returns it as the concrete class, which gives tests
    // access to the current item, update phase, cache and delays. The generator is published under
    // mOwner and gets mMute as the host's mute value. An item list that breaks the layout rules
    // still yields a track, so the result check here holds for those lists too.
    InterfaceRef<AudioClipTrackRenderer> Track(const ItemList& inItems,
                                               const ProcessorList& inProcessors = {},
                                               Panning inPanning = Panning::kPassThrough,
                                               AudioChannelType inLayout = kAudioChannelType_Stereo)
    {
        InterfaceRef<IAudioGenerator> generator;
        EXPECT_EQ(VorelFactory::CreateAudioClipTrackRenderer(mContext->Get(), kRate, inItems, mOwner, mMute,
                                                             inProcessors, Panner(inPanning, inLayout),
                                                             inLayout, &generator),
                  kResultSuccess);
        return InterfaceRef<AudioClipTrackRenderer>(generator);
    }

    // The track's output buffer for inPanning, zeroed.
    static AudioBuffer& Output(AudioBuffer& ioBuffer, Panning inPanning, unsigned int inFrames,
                               unsigned int inTrackChannels = 2)
    {
        // The width has to be that of the panner's output, not of the track: 16 channels for the
        // direct panner even though the track is stereo.
        ioBuffer.Init(inPanning == Panning::kDirect ? 16 : inTrackChannels, inFrames);
        ioBuffer.Zero();
        return ioBuffer;
    }

    // The output channel that carries track channel c.
    static unsigned int OutputChannel(Panning inPanning, unsigned int inChannel)
    {
        return inPanning == Panning::kDirect ? (inChannel == 0 ? 5u : 9u) : inChannel;
    }

    // Replaced by Reset(). Declared first, so it is destroyed after the owner and the mute value.
    std::unique_ptr<TestRenderContext> mContext;
    // An arbitrary object that serves as an identity: the context finds the track's cached output
    // under it. Its value as a parameter plays no part.
    InterfaceRef<QelUnknown> mOwner{KeyframedParameter::Make(0.0f)->AsUnknown()};
    // The host's mute, where 0 is audible. Whether a track reads it live or keeps a copy from its
    // creation depends on the context, as OnlyARealtimeTopLevelTrackFollowsTheHostsMute shows.
    ObjectPtr<AtomicValue> mMute{new AtomicValue(0)};
};

TEST_F(AudioClipTrackRendererTest, ABlockStraddlingTwoItemsRendersEachInItsOwnTime)
{
    for (Panning panning : {Panning::kPassThrough, Panning::kDirect})
    {
        SCOPED_TRACE(panning == Panning::kDirect ? "panned" : "pass-through");
        InterfaceRef<SignalGenerator> a = Clip();
        InterfaceRef<SignalGenerator> b = Clip();
        InterfaceRef<AudioClipTrackRenderer> track = Track(TwoClips(a, b), {}, panning);
        AudioBuffer output;
        Output(output, panning, 1024);
        // The block begins at frame 95900, 100 frames before the edge at 96000. Clip A has to
        // supply 100 frames and clip B the other 924, each in a single call.
        const TickTime start = Seconds(2.0) - Frames(100);
        track->Render(start, output, false);

        // The position is left on the item that supplied the end of the block, so that the next
        // block in forward play starts its search there.
        EXPECT_EQ(track->GetCurrentItem(), 2u);
        ASSERT_EQ(a->GetRenderCalls().size(), 1u);
        EXPECT_EQ(a->GetRenderCalls()[0].mTime, start - Seconds(0.5));
        EXPECT_EQ(a->GetRenderCalls()[0].mNumFrames, 100u);
        ASSERT_EQ(b->GetRenderCalls().size(), 1u);
        EXPECT_EQ(b->GetRenderCalls()[0].mTime, kTime_Zero);
        EXPECT_EQ(b->GetRenderCalls()[0].mNumFrames, 924u);

        // A's time zero is at track frame 24000, so the first sample expected is its frame 95900 -
        // 24000 = 71900. B begins at its own frame 0 at output frame 100, hence i - 100 below.
        const int64_t firstA = (start - Seconds(0.5)).ToFrame64(kRate);
        for (unsigned int c = 0; c < 2; ++c)
        {
            const float* samples = output.GetChannel(OutputChannel(panning, c));
            for (unsigned int i = 0; i < 1024; ++i)
            {
                const float expected = i < 100 ? a->SampleAt(c, firstA + i) : b->SampleAt(c, i - 100);
                ASSERT_EQ(samples[i], expected) << "channel " << c << " frame " << i;
            }
        }
        if (panning == Panning::kDirect)
        {
            // Channel 0 is not one of the two that the direct panner feeds, so it has to keep the
            // zero from Output() even where the track is sounding.
            EXPECT_EQ(output.GetChannel(0)[500], 0.0f);
        }
    }
}

// The renderer keeps the index of the item it used last and searches from there, so one track is
// reused for all the steps and their order is part of the test: it goes back one item at a time,
// jumps forward over two, then steps back once more.
TEST_F(AudioClipTrackRendererTest, PlaybackInEitherDirectionFindsItsItemFromTheLastOne)
{
    InterfaceRef<SignalGenerator> a = Clip();
    InterfaceRef<SignalGenerator> b = Clip();
    InterfaceRef<AudioClipTrackRenderer> track = Track(TwoClips(a, b));
    AudioBuffer output;
    Output(output, Panning::kPassThrough, 256);
    struct Step
    {
        double mSeconds;
        std::size_t mItem;
    };
    // Each render earlier than the last steps back from the current item.
    const Step steps[] = {{2.5, 2}, {1.5, 1}, {0.2, 0}, {30.0, 3}, {2.0, 2}};
    // The last step, 2.0 s, lies exactly on the edge between A and B. Item ends are exclusive, so
    // it belongs to B, item 2.
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.mSeconds);
        track->Render(Seconds(step.mSeconds), output, false);
        EXPECT_EQ(track->GetCurrentItem(), step.mItem);
    }
    // A is rendered only in the second step: track time 1.5 s less its origin 0.5 s is 1.0 s. B's
    // second call comes from the last step, at its own time zero.
    EXPECT_EQ(a->GetRenderCalls().at(0).mTime, Seconds(1.0));
    EXPECT_EQ(b->GetRenderCalls().at(1).mTime, kTime_Zero);
}

TEST_F(AudioClipTrackRendererTest, ReverseIsTheForwardRenderReversedAcrossItems)
{
    for (Panning panning : {Panning::kPassThrough, Panning::kDirect})
    {
        SCOPED_TRACE(panning == Panning::kDirect ? "panned" : "pass-through");
        InterfaceRef<SignalGenerator> a = Clip();
        InterfaceRef<SignalGenerator> b = Clip();
        // A constant gain, because a moving one is evaluated at other times in reverse and the two
        // renders would then differ by more than their order.
        InterfaceRef<AudioClipTrackRenderer> track =
            Track(TwoClips(a, b), {Fader(KeyframedParameter::Make(0.5f))}, panning);
        AudioBuffer forward;
        AudioBuffer reversed;
        Output(forward, panning, 1000);
        Output(reversed, panning, 1000);
        // The start time is the earliest time of the block in both directions, so both renders
        // cover the same span, frames 95667 to 96666. The reversed one begins with B's frames and
        // ends with A's, and the split at 333 frames falls in a different place in each buffer.
        const TickTime start = Seconds(2.0) - Frames(333);
        track->Render(start, forward, false);
        track->Render(start, reversed, true);
        for (unsigned int c = 0; c < forward.GetNumChannels(); ++c)
        {
            for (unsigned int i = 0; i < 1000; ++i)
            {
                ASSERT_EQ(reversed.GetChannel(c)[i], forward.GetChannel(c)[999 - i]) << c << " " << i;
            }
        }
        // Ties the comparison to an absolute value, since two equally wrong renders would still
        // mirror each other. The block starts at track frame 48000 + 47667 = 95667, and A's time
        // zero is at 24000, so the sample is A's frame 71667 at half gain.
        EXPECT_EQ(forward.GetChannel(OutputChannel(panning, 1))[0],
                  0.5f * a->SampleAt(1, 48000 + 47667 - 24000));
        EXPECT_TRUE(a->GetRenderCalls().back().mReverse);
        EXPECT_TRUE(b->GetRenderCalls().back().mReverse);
    }
}

TEST_F(AudioClipTrackRendererTest, ItemListsThatBreakTheLayoutAreReportedAtCreation)
{
    // Reports carry the text of the condition that failed, so these strings have to match the
    // checks in the renderer character for character. Changing a check there, even just its
    // spacing, means changing the string here.
    const char* const kOrder = "inItems[i]->GetStart() >= inItems[i - 1]->GetStart()";
    const char* const kOverlap = "inItems[i]->GetStart() >= inItems[i - 1]->GetEnd()";
    const char* const kGap = "inItems[i]->GetStart() <= inItems[i - 1]->GetEnd()";
    const char* const kTwo =
        "IsSilentAudioTrackRenderableItem(inItems[0]) && IsSilentAudioTrackRenderableItem(inItems[1])";
    const auto a = Clip();
    const auto b = Clip();
    // Items in frames with the origin at their start; the clip's own time does not matter here,
    // only where the items lie.
    const auto A = [&](long long inStart, long long inEnd)
    { return Item(a, Frames(inStart), Frames(inEnd), Frames(inStart)); };
    const auto B = [&](long long inStart, long long inEnd)
    { return Item(b, Frames(inStart), Frames(inEnd), Frames(inStart)); };
    const auto S = [&](long long inStart, long long inEnd) { return Silent(Frames(inStart), Frames(inEnd)); };
    struct Case
    {
        const char* mName;
        ItemList mItems;
        std::vector<std::string> mReports;
    };
    // Expected reports are in the order they are made. In "out of order" the gap, 0 to 480, comes
    // before the misplaced clip in the list, yet the order report comes first. That clip also
    // starts at 0, before the previous end at 960, but the overlap is not expected as well. A rule
    // broken twice gives one report: the last case has gaps at 480 to 960 and 1440 to 2000. With
    // three items it is not subject to the rule for two.
    const Case cases[] = {
        {"clips between silent ends", {S(-480, 0), A(0, 480), B(480, 960), S(960, 48000)}, {}},
        {"an empty track of two silent items", {S(-480, 0), S(0, 48000)}, {}},
        {"one item", {A(0, 480)}, {}},
        {"two clips", {A(0, 480), B(480, 960)}, {kTwo}},
        {"a clip and a silent end", {A(0, 480), S(480, 960)}, {kTwo}},
        {"a gap", {S(-480, 0), A(0, 480), B(960, 1440), S(1440, 48000)}, {kGap}},
        {"an overlap", {S(-480, 0), A(0, 600), B(480, 960), S(960, 48000)}, {kOverlap}},
        {"out of order", {S(-480, 0), B(480, 960), A(0, 480), S(960, 48000)}, {kOrder, kGap}},
        {"two clips with a gap", {A(0, 480), B(960, 1440)}, {kGap, kTwo}},
        {"every gap reported once", {A(0, 480), B(960, 1440), S(2000, 3000)}, {kGap}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // Has to exist before the track is built, because the reports are made during creation.
        VL::Test::ContractCapture capture;
        // A broken layout is reported but not refused: the factory still hands back a track.
        ASSERT_TRUE(Track(c.mItems));
        std::vector<std::string> reported;
        for (const auto& report : capture.GetReports())
        {
            EXPECT_EQ(report.mFile, "Src/AudioRender/AudioClipTrackRenderer");
            EXPECT_EQ(report.mMessage, VL::Test::kInputContractMessage);
            reported.push_back(report.mCondition);
        }
        EXPECT_EQ(reported, c.mReports);
    }
}

TEST_F(AudioClipTrackRendererTest, ATrackOfTwoItemsIsEmptyAndTouchesNothing)
{
    // Two clips break the host's rule (an empty track is two silent items):
    // reported, and the track is empty all the same.
    VL::Test::ContractCapture capture;
    InterfaceRef<SignalGenerator> a = Clip();
    InterfaceRef<SignalGenerator> b = Clip();
    InterfaceRef<KeyframedParameter> gain = KeyframedParameter::Make(0.5f);
    InterfaceRef<AudioClipTrackRenderer> track = Track(
        {Item(a, kTime_Zero, Seconds(1.0), kTime_Zero), Item(b, Seconds(1.0), Seconds(2.0), Seconds(1.0))},
        {Fader(gain)});
    // Work is left waiting for the prefetcher, so that a track which failed to treat itself as
    // empty would pass the range on to the clips.
    mContext->GetPrefetcher().mPrefetchPending = true;
    mContext->GetPrefetcher().mRanges = {TimeRange(kTime_Zero, Seconds(1.0))};
    // Read after the track is built, so evaluations made during creation do not count against the
    // render.
    const int evaluations = gain->GetEvaluateCount();

    AudioBuffer output;
    Output(output, Panning::kPassThrough, 512);
    // Takes away the silent mark that zeroing may have left, so that the check below depends on
    // what happens from here on.
    output.ClearSilent();
    track->Render(Seconds(0.5), output, false);
    track->Prefetch(TimeRange(kTime_Zero, Seconds(2.0)), true);
    EXPECT_TRUE(output.IsSilent());
    EXPECT_EQ(a->GetRenderCount() + b->GetRenderCount(), 0);
    EXPECT_EQ(a->GetPrefetchCount() + b->GetPrefetchCount(), 0);
    EXPECT_EQ(gain->GetEvaluateCount(), evaluations);
    EXPECT_TRUE(mContext->GetPrefetcher().mPrefetchPending);
    // The single report is the one about two items, made at creation. Render() and Prefetch() add
    // none.
    EXPECT_EQ(capture.GetCount(), 1u);
}

// Times the items do not cover (a broken host invariant) must not walk off the
// item list: those frames are silence and the rest of the block renders.
TEST_F(AudioClipTrackRendererTest, FramesOutsideTheItemsAreSilenceAndTheRestRenders)
{
    InterfaceRef<SignalGenerator> a = Clip(Signal::Constant);
    InterfaceRef<SignalGenerator> b = Clip(Signal::Constant);
    InterfaceRef<SignalGenerator> c = Clip(Signal::Constant);
    InterfaceRef<KeyframedParameter> gain = KeyframedParameter::Make(0.5f);
    // Three adjoining items without silent ends. With only two the track would count as empty and
    // render nothing, and a gap or overlap would be reported at creation; as it is, only the times
    // before 1 s and from 4 s on are uncovered.
    InterfaceRef<AudioClipTrackRenderer> track = Track({Item(a, Seconds(1.0), Seconds(2.0), Seconds(1.0)),
                                                        Item(b, Seconds(2.0), Seconds(3.0), Seconds(2.0)),
                                                        Item(c, Seconds(3.0), Seconds(4.0), Seconds(3.0))},
                                                       {Fader(gain)});
    struct Case
    {
        const char* mName;
        TickTime mStart;
        unsigned int mSilentFrom;
        unsigned int mSilentTo;
        std::size_t mItem;
    };
    // Each case gives the silent stretch of the block as [mSilentFrom, mSilentTo) and the item the
    // position must rest on. A start 100 frames early leaves frames 0 to 99 silent and item 0
    // current; a start 24 frames before the end gives 24 frames of the last clip, then silence.
    // Past either end the position stays on the nearest item, so it remains a valid index.
    const Case cases[] = {
        {"before the first item", Seconds(1.0) - Frames(100), 0, 100, 0},
        {"into the end of the last", Seconds(4.0) - Frames(24), 24, 1024, 2},
        {"after the last", Seconds(5.0), 0, 1024, 2},
        {"well before the first", Seconds(-3.0), 0, 1024, 0},
    };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(cs.mName);
        AudioBuffer output;
        Output(output, Panning::kPassThrough, 1024);
        const int evaluations = gain->GetEvaluateCount();
        {
            // The counter lives only in this scope, after the buffer has been set up, so it sees
            // the allocations of the render alone.
            VL::Test::AllocationCounter allocations;
            track->Render(cs.mStart, output, false);
            EXPECT_EQ(allocations.GetCount(), 0u);
        }
        EXPECT_EQ(track->GetCurrentItem(), cs.mItem);
        // The fader still runs over the whole block.
        EXPECT_GT(gain->GetEvaluateCount(), evaluations);
        for (unsigned int i = 0; i < 1024; ++i)
        {
            const bool silent = i >= cs.mSilentFrom && i < cs.mSilentTo;
            // Channel 1 of the constant signal is 2.0 and the fader halves it, so covered frames
            // read 1.0.
            ASSERT_EQ(output.GetChannel(1)[i], silent ? 0.0f : 1.0f) << i;
        }
    }
    EXPECT_EQ(a->GetRenderCalls().at(0).mTime, kTime_Zero);
    // 1024 frames less the 100 that lie before the item.
    EXPECT_EQ(a->GetRenderCalls().at(0).mNumFrames, 924u);
    EXPECT_EQ(c->GetRenderCalls().at(0).mNumFrames, 24u);
    // One call for c, from the second case, and none for b: the cases outside the items must not
    // render the nearest clip by mistake.
    EXPECT_EQ(c->GetRenderCount(), 1);
    EXPECT_EQ(b->GetRenderCount(), 0);

    // A track without items renders silence.
    InterfaceRef<AudioClipTrackRenderer> bare = Track({});
    AudioBuffer output;
    Output(output, Panning::kPassThrough, 64);
    // A stray sample shows that the render writes silence over the buffer and does not merely
    // leave it as it was. The reversed render and the prefetch also run here, with no item to look
    // at.
    output.GetChannel(0)[3] = 1.0f;
    bare->Render(Seconds(1.0), output, true);
    bare->Prefetch(TimeRange(kTime_Zero, Seconds(1.0)), false);
    EXPECT_EQ(output.GetChannel(0)[3], 0.0f);
}

// An item placed at half the track's rate counts half as many frames as its
// span holds: from its middle on, the time lies in the item but past its last
// frame.
TEST_F(AudioClipTrackRendererTest, ATimePastAnItemsLastFrameIsRenderedFromTheNextItem)
{
    const FrameRate halfRate(24000.0);
    InterfaceRef<SignalGenerator> a = Clip();
    InterfaceRef<SignalGenerator> b = Clip();
    // Clip A spans 1 s but at 24000 Hz counts 24000 frames. Half a second in, the track at 48000
    // Hz is at offset 24000 already, one past the item's last frame, although the time is still
    // before its end.
    ItemList items{Silent(kTime_Zero, Seconds(1.0)),
                   TestTrackItem::Place(InterfaceRef<IAudioGenerator>(a), Seconds(1.0), Seconds(2.0),
                                        Seconds(1.0), halfRate),
                   Item(b, Seconds(2.0), Seconds(3.0), Seconds(2.0))};
    InterfaceRef<AudioClipTrackRenderer> track = Track(items);
    AudioBuffer output;
    Output(output, Panning::kPassThrough, 256);
    track->Render(Seconds(1.5), output, false);
    EXPECT_EQ(a->GetRenderCount(), 0);
    ASSERT_EQ(b->GetRenderCalls().size(), 1u);
    // The next item is asked in its own time, which is negative here: 1.5 s less its origin at 2.0
    // s. The whole block goes to it, so the render moves on and does not loop on an item with no
    // frames left.
    EXPECT_EQ(b->GetRenderCalls()[0].mTime, Seconds(-0.5));
    EXPECT_EQ(b->GetRenderCalls()[0].mNumFrames, 256u);
    EXPECT_EQ(track->GetCurrentItem(), 2u);

    // The same item last: the rest of the block is silence, and the
    // processors still run.
    InterfaceRef<KeyframedParameter> gain = KeyframedParameter::Make(0.5f);
    // Two silent items come first so that the list has three entries and does not count as an
    // empty track, and so that the half-rate item is last with nothing to move on to.
    track = Track({Silent(kTime_Zero, Seconds(0.5)), Silent(Seconds(0.5), Seconds(1.0)), items[1]},
                  {Fader(gain)});
    const int evaluations = gain->GetEvaluateCount();
    // The buffer holds 1.0 beforehand, so the zero checked below has to come from the render.
    VL::Test::FillConstant(output, 1.0f);
    track->Render(Seconds(1.5), output, false);
    EXPECT_EQ(a->GetRenderCount(), 0);
    EXPECT_EQ(output.GetChannel(1)[255], 0.0f);
    EXPECT_GT(gain->GetEvaluateCount(), evaluations);
}

TEST_F(AudioClipTrackRendererTest, PrefetchWalksTheItemsInTheirOwnTimeAndLeavesTheSearchAlone)
{
    InterfaceRef<SignalGenerator> a = Clip();
    InterfaceRef<SignalGenerator> b = Clip();
    InterfaceRef<SignalGenerator> c = Clip();
    InterfaceRef<AudioClipTrackRenderer> track = Track({Item(a, Seconds(1.0), Seconds(2.0), Seconds(0.5)),
                                                        Item(b, Seconds(2.0), Seconds(3.0), Seconds(2.0)),
                                                        Item(c, Seconds(3.0), Seconds(4.0), Seconds(3.0))});
    struct Case
    {
        const char* mName;
        TimeRange mRange;
        std::vector<TimeRange> mA, mB, mC;
    };
    // Expected ranges are in clip time: the request is cut to the item's span, then moved by its
    // origin. For "over three items", 1.5 s to 3.25 s gives A 1.5 to 2.0, less 0.5, so 1.0 to 1.5;
    // B its full second; C 0 to 0.25. An item that the request does not touch gets no call, not an
    // empty range. Parts outside the items are dropped.
    const Case cases[] = {
        {"within the current item", {Seconds(1.25), Seconds(1.5)}, {{Seconds(0.75), Seconds(1.0)}}, {}, {}},
        {"over three items",
         {Seconds(1.5), Seconds(3.25)},
         {{Seconds(1.0), Seconds(1.5)}},
         {{kTime_Zero, Seconds(1.0)}},
         {{kTime_Zero, Seconds(0.25)}}},
        {"from a later item", {Seconds(3.5), Seconds(3.75)}, {}, {}, {{Seconds(0.5), Seconds(0.75)}}},
        {"starting before the first item",
         {Seconds(0.5), Seconds(1.5)},
         {{Seconds(0.5), Seconds(1.0)}},
         {},
         {}},
        {"ending after the last item", {Seconds(3.5), Seconds(5.0)}, {}, {}, {{Seconds(0.5), Seconds(1.0)}}},
        {"before every item", {kTime_Zero, Seconds(0.5)}, {}, {}, {}},
        {"after every item", {Seconds(5.0), Seconds(6.0)}, {}, {}, {}},
    };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(cs.mName);
        // The clips collect calls over the whole test, so each case starts from an empty record.
        a->ClearCalls();
        b->ClearCalls();
        c->ClearCalls();
        track->Prefetch(cs.mRange, true);
        // Nothing has been rendered, so the position is still the first item. Prefetch() has to
        // walk with an index of its own: if it moved this one, reading ahead would disturb the
        // search of the next render.
        EXPECT_EQ(track->GetCurrentItem(), 0u);
        for (auto [clip, expected] : {std::pair{a.Get(), &cs.mA}, {b.Get(), &cs.mB}, {c.Get(), &cs.mC}})
        {
            ASSERT_EQ(clip->GetPrefetchCalls().size(), expected->size());
            for (std::size_t k = 0; k < expected->size(); ++k)
            {
                EXPECT_EQ(clip->GetPrefetchCalls()[k].mRange, (*expected)[k]);
                // The synchronous flag is handed down unchanged; the requests above were made with
                // true.
                EXPECT_TRUE(clip->GetPrefetchCalls()[k].mSynchronous);
            }
        }
    }
}

TEST_F(AudioClipTrackRendererTest, PendingPrefetchIsMadeOnceWithTheFlagClearedBelowTheTrack)
{
    InterfaceRef<SignalGenerator> a = Clip();
    InterfaceRef<SignalGenerator> b = Clip();
    ItemList items = TwoClips(a, b);
    // The watched item notes the state of the pending flag when it is rendered, the only moment at
    // which the cleared flag can be seen, as the track sets it again before returning.
    InterfaceRef<TestTrackItem>(items[1])->WatchPrefetcher(&mContext->GetPrefetcher());
    InterfaceRef<AudioClipTrackRenderer> track = Track(items);
    Prefetcher& prefetcher = mContext->GetPrefetcher();
    prefetcher.mRanges = {TimeRange(Seconds(1.2), Seconds(1.3)), TimeRange(Seconds(2.5), Seconds(2.6))};
    prefetcher.mPrefetchPending = true;

    AudioBuffer output;
    Output(output, Panning::kPassThrough, 128);
    // One render serves both waiting ranges, though the block itself lies in clip A only. The
    // ranges are in track time, and each goes to the clip that covers it.
    track->Render(Seconds(1.0), output, false);
    // The flag is down while the items render, so a nested track below would not handle the same
    // ranges again, and it is up once more when Render() returns. Clearing it for good is not the
    // track's task.
    EXPECT_FALSE(InterfaceRef<TestTrackItem>(items[1])->GetPendingSeenAtRender());
    EXPECT_TRUE(prefetcher.mPrefetchPending);
    ASSERT_EQ(a->GetPrefetchCalls().size(), 1u);
    // 1.2 to 1.3 s less A's origin of 0.5 s. B below, with its origin at 2.0 s, gets 0.5 to 0.6 s.
    EXPECT_EQ(a->GetPrefetchCalls()[0].mRange, TimeRange(Seconds(0.7), Seconds(0.8)));
    EXPECT_FALSE(a->GetPrefetchCalls()[0].mSynchronous);
    ASSERT_EQ(b->GetPrefetchCalls().size(), 1u);
    EXPECT_EQ(b->GetPrefetchCalls()[0].mRange, TimeRange(Seconds(0.5), Seconds(0.6)));

    // With the flag down the ranges are still in the prefetcher but must be ignored, so A's count
    // stays at 1.
    prefetcher.mPrefetchPending = false;
    track->Render(Seconds(1.0), output, false);
    EXPECT_EQ(a->GetPrefetchCount(), 1);
    EXPECT_FALSE(prefetcher.mPrefetchPending);
}

TEST_F(AudioClipTrackRendererTest, MuteSilencesTheOutputAndKeepsTheProcessorsRunning)
{
    InterfaceRef<SignalGenerator> a = Clip(Signal::Constant);
    InterfaceRef<VL::Test::RecordingMeterSetter> meter = VL::Test::RecordingMeterSetter::Make();
    // Room for the blocks is made ahead, so that recording does not have to grow its storage
    // during a render.
    meter->ReserveBlocks(16);
    InterfaceRef<IAudioProcessor> metering;
    ASSERT_EQ(VorelFactory::CreateAudioMeterRenderer(mContext->Get(), kRate, meter, &metering),
              kResultSuccess);
    InterfaceRef<AudioClipTrackRenderer> track = Track(TwoClips(a, Clip()), {metering}, Panning::kDirect);
    AudioBuffer output;
    Output(output, Panning::kDirect, 256);

    // Takes effect on a track that already exists because it is a top-level track on a realtime
    // context and so reads this object live.
    mMute->Set(1);
    track->Render(Seconds(1.0), output, false);
    // A muted track skips its clips but not its processors: the meter still receives a full block,
    // of zeros, and can fall to silence instead of freezing at its last level.
    EXPECT_EQ(a->GetRenderCount(), 0);
    EXPECT_TRUE(output.IsSilent());
    EXPECT_EQ(output.GetChannel(9)[100], 0.0f);
    ASSERT_EQ(meter->GetBlocks().size(), 1u);
    EXPECT_EQ(meter->GetBlocks()[0].mNumFrames, 256u);
    EXPECT_EQ(meter->GetBlocks()[0].mFirstSample, 0.0f);

    mMute->Set(0);
    track->Render(Seconds(1.0), output, false);
    EXPECT_EQ(a->GetRenderCount(), 1);
    // Channel 9 carries track channel 1, whose constant is 2.0. The meter's 1.0 below is the
    // constant of channel 0, taken ahead of the panner.
    EXPECT_EQ(output.GetChannel(9)[100], 2.0f);
    EXPECT_EQ(meter->GetBlocks().back().mFirstSample, 1.0f);
}

TEST_F(AudioClipTrackRendererTest, OnlyARealtimeTopLevelTrackFollowsTheHostsMute)
{
    struct Case
    {
        const char* mName;
        bool mRealtime;
        bool mNested;
        bool mFollows;
    };
    const Case cases[] = {{"realtime, top level", true, false, true},
                          {"offline", false, false, false},
                          {"realtime, nested", true, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        Reset({.mIsRealtime = c.mRealtime});
        // A fresh value for each case, since the previous one left its mute at 1. It has to be in
        // place before the track is built, because a track that does not follow the host takes the
        // value at that point.
        mMute = ObjectPtr<AtomicValue>(new AtomicValue(0));
        if (c.mNested)
        {
            // Between BeginIteration() and EndIteration() the context builds nested tracks, so
            // both the track and its clone have to be made inside the pair. Rendering takes place
            // after it.
            mContext->Get()->BeginIteration();
        }
        InterfaceRef<AudioClipTrackRenderer> track = Track(TwoClips(Clip(Signal::Constant), Clip()));
        InterfaceRef<AudioClipTrackRenderer> clone(track->Clone());
        if (c.mNested)
        {
            mContext->Get()->EndIteration();
        }
        // Compares the objects, not their values: following means sharing the host's own object,
        // and a snapshot lives in another one that later changes cannot reach.
        EXPECT_EQ(track->GetMute().Get() == mMute.Get(), c.mFollows);

        AudioBuffer output;
        Output(output, Panning::kPassThrough, 128);
        // The host mutes after creation. A following track turns silent; a snapshot taken at 0
        // goes on playing clip A's 1.0.
        mMute->Set(1);
        track->Render(Seconds(1.5), output, false);
        EXPECT_EQ(output.IsSilent(), c.mFollows);
        EXPECT_EQ(output.GetChannel(0)[0], c.mFollows ? 0.0f : 1.0f);
        // A clone holds the value of its own cloning and follows nothing.
        EXPECT_NE(clone->GetMute().Get(), mMute.Get());
        clone->Render(Seconds(1.5), output, false);
        // The clone was made while the value was 0, so it stays audible even in the case where its
        // source is now muted.
        EXPECT_EQ(output.GetChannel(0)[0], 1.0f);
    }
    // A muted track's snapshot is muted.
    Reset({.mIsRealtime = false});
    mMute = ObjectPtr<AtomicValue>(new AtomicValue(1));
    InterfaceRef<AudioClipTrackRenderer> muted = Track(TwoClips(Clip(Signal::Constant), Clip()));
    // The host unmutes after creation, but an offline track holds the 1 it was built with, so an
    // offline render is not affected by the mute being switched while it runs.
    mMute->Set(0);
    AudioBuffer output;
    Output(output, Panning::kPassThrough, 128);
    muted->Render(Seconds(1.5), output, false);
    EXPECT_TRUE(output.IsSilent());
}

TEST_F(AudioClipTrackRendererTest, ASendTakesADelayedCopyWhileTheTrackOutputIsDelayedOnlyByItsOwnDelay)
{
    struct Case
    {
        unsigned int mSendDelay;
        unsigned int mOutputDelay;
    };
    // The two delays are side by side, not in series: with 100 and 50 the send's impulse comes at
    // frame 100, not 150. The 700 is longer than a block of 512, so its impulse has to be carried
    // over and appears in the second block, at frame 188.
    const Case cases[] = {{100, 0}, {700, 0}, {100, 50}, {0, 30}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "send " << c.mSendDelay << " output " << c.mOutputDelay);
        InterfaceRef<IAudioProcessor> send = Send();
        InterfaceRef<AudioClipTrackRenderer> track = Track(ImpulseAtOneSecond(Clip(Signal::Impulse)), {send});
        // One delay for the send and one for the track output, which comes last. Processors that
        // are not sends have none, so this count need not match the number of processors.
        ASSERT_EQ(track->GetProcessDelayCount(), 2u);
        // The entries follow the order of the delays, with the output's at the end; the third
        // field is the length in frames. Delays are set after creation and before the first
        // render.
        track->SetProcessDelays({{0, 0, c.mSendDelay}, {0, 0, c.mOutputDelay}});

        std::vector<float> trackStream;
        std::vector<float> sendStream;
        AudioBuffer output;
        Output(output, Panning::kPassThrough, 512);
        AudioBuffer bus;
        Output(bus, Panning::kPassThrough, 512);
        for (int block = 0; block < 2; ++block)
        {
            {
                VL::Test::AllocationCounter allocations;
                track->Render(Seconds(1.0) + Frames(512 * block), output, false);
                EXPECT_EQ(allocations.GetCount(), 0u);
            }
            bus.Zero();
            // The send does not write to the track's output. It keeps its block in a cache, which
            // has to be mixed after each render, before the next one replaces it. Mixing adds to
            // the bus, hence the Zero() above.
            InterfaceRef<ICachedAudioGenerator>(send)->MixCachedAudio(bus);
            for (unsigned int i = 0; i < 512; ++i)
            {
                trackStream.push_back(output.GetChannel(1)[i]);
                sendStream.push_back(bus.GetChannel(1)[i]);
            }
        }
        // The two blocks joined make one stream of 1024 frames. Every other frame has to be
        // exactly zero, so an impulse heard twice or smeared at the block edge is caught as well.
        for (unsigned int i = 0; i < 1024; ++i)
        {
            ASSERT_EQ(trackStream[i], i == c.mOutputDelay ? 1.0f : 0.0f) << "track frame " << i;
            ASSERT_EQ(sendStream[i], i == c.mSendDelay ? 1.0f : 0.0f) << "send frame " << i;
        }
    }
}

// The output delay runs on the caller's buffer, which is in the panner's
// layout: every output channel must be delayed, not only as many as the track
// has.
TEST_F(AudioClipTrackRendererTest, TheOutputDelayCoversEveryChannelThePannerWrites)
{
    InterfaceRef<AudioClipTrackRenderer> track =
        Track(ImpulseAtOneSecond(Clip(Signal::Impulse)), {}, Panning::kDirect);
    track->SetProcessDelays({{0, 0, 40}});
    AudioBuffer output;
    Output(output, Panning::kDirect, 256);
    track->Render(Seconds(1.0), output, false);
    for (unsigned int channel : {5u, 9u})
    {
        SCOPED_TRACE(channel);
        EXPECT_EQ(output.GetChannel(channel)[0], 0.0f);
        EXPECT_EQ(output.GetChannel(channel)[40], 1.0f);
    }
}

// A 5.1 track panned down to stereo renders into a caller's buffer of the
// panner's two channels (the master's, say): the panner's view of it and the
// output delay must both be of that width.
TEST_F(AudioClipTrackRendererTest, ADownmixingPannerFillsACallersBufferOfItsOwnWidth)
{
    InterfaceRef<SignalGenerator> clip = Clip(Signal::Ramp, kAudioChannelType_51);
    InterfaceRef<IAudioGenerator> generator;
    // Calls the factory directly because the fixture's Panner() makes no downmix.
    ASSERT_EQ(VorelFactory::CreateAudioClipTrackRenderer(
                  mContext->Get(), kRate, ImpulseAtOneSecond(clip), mOwner, mMute, {},
                  VL::Test::MakePanner(*mContext, kPanProcessorType_51ToStereo), kAudioChannelType_51,
                  &generator),
              kResultSuccess);
    InterfaceRef<AudioClipTrackRenderer> track(generator);
    track->SetProcessDelays({{0, 0, 10}});

    VL::Test::ContractCapture contracts;
    AudioBuffer output;
    output.Init(2, 256);
    output.Zero();
    track->Render(Seconds(1.0), output, false);
    // The caller's buffer has two channels and the track six. A check made against the track's
    // width would be reported here.
    EXPECT_EQ(contracts.GetCount(), 0u);

    // The expected output is built without the track: the clip's own samples, which start at its
    // frame 0 at track time 1 s, go through a second panner of the same type and are then moved by
    // the delay of 10 frames.
    AudioBuffer block;
    block.Init(6, 256);
    for (unsigned int c = 0; c < 6; ++c)
    {
        for (unsigned int i = 0; i < 256; ++i)
        {
            block.GetChannel(c)[i] = clip->SampleAt(c, i);
        }
    }
    AudioBuffer expected;
    expected.Init(2, 256);
    VL::Test::MakePanner(*mContext, kPanProcessorType_51ToStereo)->Process(block, expected);
    for (unsigned int c = 0; c < 2; ++c)
    {
        for (unsigned int i = 0; i < 256; ++i)
        {
            // The delay line starts out empty, so the first 10 frames are silence and frame 10
            // holds the first panned sample.
            ASSERT_EQ(output.GetChannel(c)[i], i < 10 ? 0.0f : expected.GetChannel(c)[i - 10])
                << "channel " << c << " frame " << i;
        }
    }
}

// An update interval of 0 cannot make update blocks: a block with a change
// inside is evaluated at every frame instead of never finishing.
TEST_F(AudioClipTrackRendererTest, AnUpdateIntervalOfZeroEvaluatesEveryFrame)
{
    Reset({.mUpdateInterval = 0});
    InterfaceRef<KeyframedParameter> gain = KeyframedParameter::Make(0.0f);
    // The gain rises from 0 to 1 over 100 frames, so it differs at each frame of the block and a
    // value held for even two frames shows up as a mismatch.
    gain->AddKeyframe(kTime_Zero, 0.0f, VL::Test::KeyframeInterpolation::kLinear);
    gain->AddKeyframe(Frames(100), 1.0f);
    InterfaceRef<SignalGenerator> clip = Clip(Signal::Constant, kAudioChannelType_Mono);
    InterfaceRef<AudioClipTrackRenderer> track =
        Track({Silent(Seconds(-1.0), kTime_Zero), Item(clip, kTime_Zero, Seconds(10.0), kTime_Zero),
               Silent(Seconds(10.0), Seconds(20.0))},
              {Fader(gain)}, Panning::kPassThrough, kAudioChannelType_Mono);
    AudioBuffer output;
    Output(output, Panning::kPassThrough, 64, 1);
    for (bool reverse : {false, true})
    {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        track->Render(Frames(10), output, reverse);
        for (unsigned int i = 0; i < 64; ++i)
        {
            // Reversed, evaluated counting back from the block's end.
            const long long at = reverse ? 74 - i : 10 + i;
            ASSERT_EQ(output.GetChannel(0)[i], gain->ValueAt(Frames(at))) << "frame " << i;
        }
        // With an interval of 0 there is no unfinished update block to carry into the next render.
        EXPECT_EQ(track->GetUpdatePhase(), 0u);
    }
}

// Update interval 256; a gain that ramps over the first 2000 frames and steps
// to 0.25 at frame 3500. The input is 1.0, so each output frame shows the gain
// of the evaluation its update block took.
TEST_F(AudioClipTrackRendererTest, UpdateBlocksRunOnAcrossRenders)
{
    InterfaceRef<KeyframedParameter> gain = KeyframedParameter::Make(0.0f);
    gain->AddKeyframe(kTime_Zero, 0.0f, VL::Test::KeyframeInterpolation::kLinear);
    gain->AddKeyframe(Frames(2000), 1.0f);
    gain->AddKeyframe(Frames(3500), 0.25f);
    InterfaceRef<SignalGenerator> clip = Clip(Signal::Constant, kAudioChannelType_Mono);
    // Mono, with a clip that covers all the blocks rendered, so the output is the gain itself and
    // item edges play no part.
    InterfaceRef<AudioClipTrackRenderer> track =
        Track({Silent(Seconds(-1.0), kTime_Zero), Item(clip, kTime_Zero, Seconds(10.0), kTime_Zero),
               Silent(Seconds(10.0), Seconds(20.0))},
              {Fader(gain)}, Panning::kPassThrough, kAudioChannelType_Mono);

    struct Piece
    {
        unsigned int mFrames;
        long long mEvaluatedAt; // frame of the evaluation this stretch uses
    };
    struct Render
    {
        long long mStart;
        std::vector<Piece> mPieces;
        unsigned int mPhaseAfter;
    };
    // The renders share one track, and each phase feeds the next, so their order matters. After
    // 1000 frames the fourth update block has used 232 of its 256 frames, which leaves 24 for the
    // second render; that one ends after 24 + 3 * 256 = 792 frames plus 208 of a new block. In the
    // last render the step at 3500 is heard only from the evaluation at 3512, output frame 512,
    // since a gain holds until its update block ends.
    const Render renders[] = {
        // A change inside: evaluations at the block start and every 256 frames.
        {0, {{256, 0}, {256, 256}, {256, 512}, {232, 768}}, 232},
        // Again a change inside: the fourth update block goes on for 24 frames
        // before the next evaluation, which takes the processing time p.
        {1000, {{24, 768}, {256, 1000}, {256, 1256}, {256, 1512}, {208, 1768}}, 208},
        // No change inside: one piece, and the next render starts afresh.
        {2000, {{1000, 2000}}, 0},
        {3000, {{256, 3000}, {256, 3256}, {256, 3512}, {232, 3768}}, 232},
    };
    AudioBuffer output;
    Output(output, Panning::kPassThrough, 1000, 1);
    for (const Render& render : renders)
    {
        SCOPED_TRACE(render.mStart);
        track->Render(Frames(render.mStart), output, false);
        unsigned int frame = 0;
        for (const Piece& piece : render.mPieces)
        {
            const float expected = gain->ValueAt(Frames(piece.mEvaluatedAt));
            for (unsigned int i = 0; i < piece.mFrames; ++i, ++frame)
            {
                ASSERT_EQ(output.GetChannel(0)[frame], expected) << "frame " << frame;
            }
        }
        // The frames already used of the update block still open at the end of the render; 0 when
        // the render was made in one piece.
        EXPECT_EQ(track->GetUpdatePhase(), render.mPhaseAfter);
    }

    // Reversed, always in update blocks, evaluated from the block's end
    // backwards: the first output frame is the latest.
    track = Track({Silent(Seconds(-1.0), kTime_Zero), Item(clip, kTime_Zero, Seconds(10.0), kTime_Zero),
                   Silent(Seconds(10.0), Seconds(20.0))},
                  {Fader(gain)}, Panning::kPassThrough, kAudioChannelType_Mono);
    track->Render(Frames(500), output, true);
    // The block covers frames 500 to 1499, and evaluation counts down from its end at 1500 in
    // steps of 256. The track above was built anew so that no phase from the forward renders cuts
    // the first step short.
    const long long evaluatedAt[] = {1500, 1244, 988, 732};
    for (unsigned int i = 0; i < 1000; ++i)
    {
        ASSERT_EQ(output.GetChannel(0)[i], gain->ValueAt(Frames(evaluatedAt[i / 256]))) << i;
    }
    // Three full update blocks take 768 of the 1000 frames, which leaves 232 used in the fourth,
    // as in forward play.
    EXPECT_EQ(track->GetUpdatePhase(), 232u);
}

TEST_F(AudioClipTrackRendererTest, RendersATransitionBetweenItsClips)
{
    InterfaceRef<SignalGenerator> a = Clip(Signal::Constant);
    InterfaceRef<SignalGenerator> b = Clip(Signal::Constant);
    // Items sit a level below the track, so that their scratch buffers are
    // not the track's.
    mContext->Get()->BeginLevel();
    InterfaceRef<IAudioGenerator> fade;
    ASSERT_EQ(VorelFactory::CreateAudioTransitionRenderer(
                  mContext->Get(), kRate,
                  VL::Test::HostTransition::Make(VL::Test::HostTransition::Curve::kLinear),
                  InterfaceRef<IAudioGenerator>(a), InterfaceRef<IAudioGenerator>(b), Seconds(1.0),
                  Seconds(2.0), Seconds(2.0), Seconds(1.0), &fade),
              kResultSuccess);
    // The level has to be closed before Track() below, which then builds the track at the outer
    // level, with scratch buffers apart from those of the transition.
    mContext->Get()->EndLevel();
    InterfaceRef<IAudioTrackRenderableItem> transition(fade);
    // The renderer made by the factory serves as a track item as well, but it needs a place first:
    // the span [2 s, 3 s) with its time zero at 2 s.
    transition->SetPlacement(Seconds(2.0), Seconds(3.0), Seconds(2.0), kRate);
    // The transition stands between its two clips as an item of its own, and the same generators
    // serve the items on either side. B's last item has its origin at 2 s, so at 3 s it goes on
    // from clip time 1 s, where the transition leaves it.
    InterfaceRef<AudioClipTrackRenderer> track = Track(
        {Silent(kTime_Zero, Seconds(1.0)), Item(a, Seconds(1.0), Seconds(2.0), Seconds(1.0)), transition,
         Item(b, Seconds(3.0), Seconds(4.0), Seconds(2.0)), Silent(Seconds(4.0), Seconds(60.0))},
        {}, Panning::kDirect);

    VL::Test::ContractCapture contracts;
    AudioBuffer output;
    Output(output, Panning::kDirect, 1024);
    // The block starts 24 frames before the transition, so output frame 23 is the last of clip A's
    // own item and frame 24 the first of the transition.
    track->Render(Seconds(2.0) - Frames(24), output, false);
    EXPECT_EQ(contracts.GetCount(), 0u);
    // Clip A alone, then the fade from all A (2.0 in channel 1) towards B.
    EXPECT_EQ(output.GetChannel(9)[23], 2.0f);
    EXPECT_EQ(output.GetChannel(9)[24], 2.0f);
    EXPECT_LT(output.GetChannel(9)[1023], 2.0f);
    EXPECT_GT(output.GetChannel(9)[1023], 0.0f);
    // B is first asked for audio at the start of the transition, at its own time zero, and not
    // already in the 24 frames before it.
    EXPECT_EQ(b->GetRenderCalls().at(0).mTime, kTime_Zero);
}

TEST_F(AudioClipTrackRendererTest, CachesItsOutputForTheInletToMix)
{
    InterfaceRef<AudioClipTrackRenderer> track = Track(
        TwoClips(Clip(Signal::Constant), Clip()), {Fader(KeyframedParameter::Make(0.5f))}, Panning::kDirect);
    // The cache holds the panned signal, so it is as wide as the panner's output and not as the
    // stereo track.
    EXPECT_EQ(track->GetCache().GetNumChannels(), 16u);
    // The track has several bases, and a pointer to one of them need not equal a pointer to the
    // whole object. The cast to the cached generator interface comes first so that both sides
    // point to the same base.
    EXPECT_EQ(static_cast<void*>(mContext->Concrete().FindCachedGenerator(mOwner).Get()),
              static_cast<void*>(static_cast<ICachedAudioGenerator*>(track.Get())));

    AudioBuffer bus;
    bus.Init(16, 300);
    VL::Test::FillConstant(bus, 0.25f);
    {
        VL::Test::AllocationCounter allocations;
        // The cache is filled first and mixed second; mixing renders nothing itself and adds what
        // the last RenderToCache() left.
        track->RenderToCache(300, Seconds(1.0), false);
        track->MixCachedAudio(bus);
        EXPECT_EQ(allocations.GetCount(), 0u);
    }
    EXPECT_EQ(track->GetCache().GetNumFrames(), 300u);
    // The bus held 0.25 and the track adds 2.0 * 0.5 = 1.0 to channel 9. Channel 0, which the
    // panner does not feed, keeps its 0.25.
    EXPECT_EQ(bus.GetChannel(9)[299], 1.25f);
    EXPECT_EQ(bus.GetChannel(0)[0], 0.25f);

    // A request beyond the cache is cut to it.
    track->RenderToCache(5000, Seconds(1.0), false);
    // The cache has the size it got when the track was built, 1024 frames here. It is not grown
    // for a longer request, which would mean allocating during a render.
    EXPECT_EQ(track->GetCache().GetNumFrames(), 1024u);

    // A silent cache adds nothing.
    mMute->Set(1);
    track->RenderToCache(300, Seconds(1.0), false);
    EXPECT_TRUE(track->GetCache().IsSilent());
    VL::Test::FillConstant(bus, 0.25f);
    track->MixCachedAudio(bus);
    EXPECT_EQ(bus.GetChannel(9)[10], 0.25f);
    // Mixing a silent cache must leave the state of the bus alone as well as its samples: taking
    // over the silent mark would hide what other tracks had already put there.
    EXPECT_FALSE(bus.IsSilent());

    // A bus wider than the cache is reported and gets nothing.
    mMute->Set(0);
    // The cache is filled with sound again first. If it were still silent from the mute, the wide
    // bus would stay unchanged for that reason and the test would show nothing about its width.
    track->RenderToCache(300, Seconds(1.0), false);
    VL::Test::ContractCapture contracts;
    AudioBuffer wide;
    // One channel more than the 16 of the cache.
    wide.Init(17, 300);
    VL::Test::FillConstant(wide, 0.25f);
    track->MixCachedAudio(wide);
    ASSERT_EQ(contracts.GetCount(), 1u);
    EXPECT_EQ(contracts.GetReports()[0].mFile, "Src/AudioRender/AudioClipTrackRenderer");
    EXPECT_EQ(wide.GetChannel(9)[0], 0.25f);
}

TEST_F(AudioClipTrackRendererTest, CloneIsMadeOncePerContextWithItsOwnItemsProcessorsAndDelays)
{
    InterfaceRef<SignalGenerator> a = Clip(Signal::Impulse);
    // The track reports itself stateful as soon as one of its clips is.
    a->SetStateful(true);
    InterfaceRef<IAudioProcessor> fader = Fader(KeyframedParameter::Make(0.5f));
    InterfaceRef<AudioClipTrackRenderer> track =
        Track(ImpulseAtOneSecond(a), {fader, Send()}, Panning::kDirect);
    track->SetProcessDelays({{0, 0, 10}, {0, 0, 20}});
    EXPECT_TRUE(track->IsStateful());

    InterfaceRef<IAudioGenerator> first = track->Clone();
    InterfaceRef<IAudioGenerator> second = track->Clone();
    ASSERT_TRUE(first);
    // The context remembers the clone under the identity of its source, so a second request
    // returns the same object. Two paths that reach the same track while a graph is cloned thus
    // end up sharing one clone.
    EXPECT_EQ(first.Get(), second.Get());
    InterfaceRef<AudioClipTrackRenderer> clone(first);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.Get(), track.Get());
    EXPECT_EQ(mContext->Concrete().FindClone(track->AsUnknown()).Get(), clone->AsUnknown().Get());
    // Not published under the owner: the inlet's clone finds it by cloning.
    EXPECT_EQ(static_cast<void*>(mContext->Concrete().FindCachedGenerator(mOwner).Get()),
              static_cast<void*>(static_cast<ICachedAudioGenerator*>(track.Get())));

    ASSERT_EQ(clone->GetItems().size(), 3u);
    InterfaceRef<TestTrackItem> item(clone->GetItems()[1]);
    ASSERT_TRUE(item);
    // The clone's item plays a clone of the clip, not the clip itself, while the item's place on
    // the track is copied. Sharing the clip would let the two tracks disturb each other's state.
    EXPECT_EQ(InterfaceRef<SignalGenerator>(item->GetGenerator())->GetCloneSource(), a.Get());
    EXPECT_EQ(item->GetStart(), Seconds(1.0));
    ASSERT_EQ(clone->GetProcessors().size(), 2u);
    // The processors and the panner are the clone's own objects too, in the same order as in the
    // source.
    EXPECT_NE(clone->GetProcessors()[0].Get(), fader.Get());
    EXPECT_NE(&clone->GetPanProcessor(), &track->GetPanProcessor());
    EXPECT_EQ(clone->GetCache().GetNumChannels(), 16u);
    ASSERT_EQ(clone->GetProcessDelayCount(), 2u);
    // The delays exist in the clone, with the right count and width, but they start at zero
    // length: the 10 and 20 frames set on the source are not taken over and have to be set again.
    EXPECT_FALSE(clone->GetProcessDelay(0).HasDelay());
    EXPECT_FALSE(clone->GetOutputDelay().HasDelay());
    EXPECT_EQ(clone->GetOutputDelay().GetNumChannels(), 16u);

    // Same audio as the original without its delays.
    clone->SetProcessDelays({{0, 0, 0}, {0, 0, 20}});
    AudioBuffer original;
    AudioBuffer cloned;
    Output(original, Panning::kDirect, 256);
    Output(cloned, Panning::kDirect, 256);
    track->Render(Seconds(1.0), original, false);
    clone->Render(Seconds(1.0), cloned, false);
    for (unsigned int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(cloned.GetChannel(5)[i], original.GetChannel(5)[i]) << i;
    }
    // The impulse of 1.0 at half gain, moved by the output delay. It also shows that the
    // comparison above was not between two silent buffers.
    EXPECT_EQ(cloned.GetChannel(5)[20], 0.5f);
}

TEST_F(AudioClipTrackRendererTest, PassesStateLiveParametersAndRecordCompletionDown)
{
    InterfaceRef<SignalGenerator> a = Clip();
    InterfaceRef<SignalGenerator> b = Clip();
    InterfaceRef<KeyframedParameter> gain = KeyframedParameter::Make(1.0f);
    // Only the gain is live. The fader's mute switch is not, so exactly one parameter has to be
    // collected.
    gain->SetLive(true);
    ItemList items = TwoClips(a, b);
    InterfaceRef<AudioClipTrackRenderer> track = Track(items, {Fader(gain)});

    EXPECT_FALSE(track->IsStateful());
    // Set after the track was built and still seen, so the track asks its clips on each call and
    // does not keep an answer from its creation.
    b->SetStateful(true);
    EXPECT_TRUE(track->IsStateful());

    track->Preroll();
    EXPECT_EQ(a->GetPrerollCount(), 1);
    EXPECT_EQ(b->GetPrerollCount(), 1);

    std::set<InterfaceRef<IRenderableAudioComponentParam>> params;
    track->GetLiveParameters(params);
    // The set is filled by the track from its processors; the caller owns it and can pass the same
    // one to several tracks.
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(static_cast<void*>(params.begin()->Get()),
              static_cast<void*>(static_cast<IRenderableAudioComponentParam*>(gain.Get())));

    track->CompleteRecord(a->AsUnknown());
    // Both clip items are told, although the object passed belongs to clip A only. The track does
    // not choose; whether the recording concerns it is left to the item.
    EXPECT_EQ(InterfaceRef<TestTrackItem>(items[1])->GetCompleteRecordCount(), 1);
    EXPECT_EQ(InterfaceRef<TestTrackItem>(items[2])->GetCompleteRecordCount(), 1);

    // The interfaces are asked for through the generator reference, as a caller of the factory
    // would do it. An empty reference means that the interface is not offered.
    InterfaceRef<IAudioGenerator> generator(track);
    EXPECT_TRUE(InterfaceRef<ICachedAudioGenerator>(generator));
    EXPECT_TRUE(InterfaceRef<ILiveAudioParameterOwner>(generator));
    EXPECT_TRUE(InterfaceRef<IAudioRecordCompletion>(generator));
    EXPECT_TRUE(InterfaceRef<IAudioGeneratorPrivate>(generator));
    EXPECT_TRUE(InterfaceRef<CompensatingDelayOwnerMixin>(generator));
    // A track offers no item interface, unlike the transition renderer, so it cannot be placed in
    // an item list directly.
    EXPECT_FALSE(InterfaceRef<IAudioTrackRenderableItem>(generator));
    EXPECT_EQ(track->GetChannelType(), kAudioChannelType_Stereo);
    EXPECT_EQ(track->GetSampleRate(), kRate);
}

TEST_F(AudioClipTrackRendererTest, FactoryRefusesANullOutPointerAndAnEmptyPanner)
{
    const ItemList items = TwoClips(Clip(), Clip());
    {
        VL::Test::ContractCapture contracts;
        // The other arguments are valid, so the null pointer is the only reason to refuse.
        EXPECT_EQ(VorelFactory::CreateAudioClipTrackRenderer(mContext->Get(), kRate, items, mOwner, mMute, {},
                                                             Panner(Panning::kPassThrough),
                                                             kAudioChannelType_Stereo, nullptr),
                  kResultNotSupported);
        ASSERT_EQ(contracts.GetCount(), 1u);
        EXPECT_EQ(contracts.GetReports()[0].mCondition, "outGenerator != nullptr");
        EXPECT_EQ(contracts.GetReports()[0].mFile, "Src/AudioRender/Track/VorelFactoryTracks");
    }
    // A refused creation must not leave a half-made track registered under the owner, where the
    // context would find it later.
    EXPECT_FALSE(mContext->Concrete().FindCachedGenerator(mOwner));

    // A generator that is already in the out reference makes an overwritten result visible. A
    // failed creation has to leave the caller's reference as it was.
    InterfaceRef<IAudioGenerator> kept(SignalGenerator::Make(kAudioChannelType_Mono, kRate));
    InterfaceRef<IAudioGenerator> out = kept;
    // An empty panner ends in an exception and not in a result code. It has to be thrown before
    // the track is published, as the last check shows.
    EXPECT_THROW(VorelFactory::CreateAudioClipTrackRenderer(mContext->Get(), kRate, items, mOwner, mMute, {},
                                                            InterfaceRef<IAudioPanProcessor>(),
                                                            kAudioChannelType_Stereo, &out),
                 NullInterfaceException);
    EXPECT_EQ(out.Get(), kept.Get());
    EXPECT_FALSE(mContext->Concrete().FindCachedGenerator(mOwner));
}

// A fader, sends and the balance panner run a piece in one pass where each
// would apply one plain factor; every case must give the bits of the
// processors run one after the other. A unity fader after the sends keeps the
// reference track off that shape. The blocks (300 frames) cut the update
// intervals and start in silence.
TEST_F(AudioClipTrackRendererTest, AFaderSendsAndBalanceInOnePassGiveTheBitsOfEachInTurn)
{
    struct Case
    {
        const char* mName;
        float mGain;
        bool mFaderMuted;
        float mLevel;
        bool mSendMuted;
        float mBalance;
        unsigned int mSendDelay;
        AutomationSmoothing mSmoothing;
        bool mGainMoves;
    };
    const auto stepped = AutomationSmoothing::kStepped;
    const auto linear = AutomationSmoothing::kLinear;
    // The first three cases only vary the plain factors. The others each bring in one thing that
    // may keep a factor from being plain: a mute, a delay on the first send, a gain that steps, or
    // smoothing with and without movement. The result has to be the same whichever path the
    // renderer takes.
    const Case cases[] = {
        {"right attenuated", 0.7f, false, 0.5f, false, 0.3f, 0, stepped, false},
        {"left attenuated", 0.7f, false, 0.25f, false, 0.8f, 0, stepped, false},
        {"unity gain, centred", 1.0f, false, 1.0f, false, 0.5f, 0, stepped, false},
        {"fader muted", 0.7f, true, 0.5f, false, 0.3f, 0, stepped, false},
        {"send muted", 0.7f, false, 0.5f, true, 0.3f, 0, stepped, false},
        {"send delayed", 0.7f, false, 0.5f, false, 0.3f, 100, stepped, false},
        {"gain steps", 0.7f, false, 0.5f, false, 0.3f, 0, stepped, true},
        {"smoothing, nothing moves", 0.7f, false, 0.5f, false, 0.3f, 0, linear, false},
        {"smoothing, gain moves", 0.7f, false, 0.5f, false, 0.3f, 0, linear, true},
    };
    constexpr unsigned int kBlock = 300;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // Smoothing is a setting of the context, so each case needs a new one before either track
        // is built.
        Reset({.mSmoothing = c.mSmoothing});
        struct Built
        {
            InterfaceRef<AudioClipTrackRenderer> mTrack;
            std::vector<InterfaceRef<IAudioProcessor>> mSends;
        };
        // Builds the same track twice over, each time with its own clips, parameters and sends, so
        // that neither track can change what the other renders. The sends are kept beside the
        // track because their audio is read from them and not from the track output.
        const auto build = [&](bool inReference)
        {
            InterfaceRef<KeyframedParameter> gain = KeyframedParameter::Make(c.mGain);
            if (c.mGainMoves)
            {
                const auto interpolation = c.mSmoothing == linear ? VL::Test::KeyframeInterpolation::kLinear
                                                                  : VL::Test::KeyframeInterpolation::kStep;
                // The movement lies in the first 700 frames of clip A, so it crosses several
                // blocks and update intervals and ends before the last block.
                gain->AddKeyframe(Seconds(1.0), c.mGain, interpolation);
                gain->AddKeyframe(Seconds(1.0) + Frames(700), 0.2f, interpolation);
            }
            Built built;
            ProcessorList processors;
            InterfaceRef<IAudioProcessor> fader;
            VorelFactory::CreateAudioFaderRenderer(
                mContext->Get(), kRate,
                {ParamRef(gain), ParamRef(KeyframedParameter::MakeSwitch(c.mFaderMuted))}, &fader);
            processors.push_back(fader);
            // The second send is 0.125 louder, for example 0.625 against 0.5, so exchanging the
            // two would show.
            for (int k = 0; k < 2; ++k)
            {
                InterfaceRef<IAudioProcessor> send;
                VorelFactory::CreateAudioSendRenderer(
                    mContext->Get(), kRate, KeyframedParameter::Make(0.0f)->AsUnknown(),
                    {ParamRef(KeyframedParameter::Make(c.mLevel + 0.125f * static_cast<float>(k))),
                     ParamRef(KeyframedParameter::MakeSwitch(c.mSendMuted))},
                    VL::Test::MakePanner(*mContext, kPanProcessorType_NoneStereo), &send);
                processors.push_back(send);
                built.mSends.push_back(send);
            }
            if (inReference)
            {
                // A gain of 1.0 leaves the samples unchanged and only alters the shape of the
                // processor list.
                processors.push_back(Fader(KeyframedParameter::Make(1.0f)));
            }
            InterfaceRef<IAudioGenerator> generator;
            EXPECT_EQ(VorelFactory::CreateAudioClipTrackRenderer(
                          mContext->Get(), kRate, TwoClips(Clip(), Clip()), mOwner, mMute, processors,
                          VL::Test::MakePanner(*mContext, kPanProcessorType_StereoToStereo,
                                               {ParamRef(KeyframedParameter::Make(c.mBalance))}),
                          kAudioChannelType_Stereo, &generator),
                      kResultSuccess);
            built.mTrack = InterfaceRef<AudioClipTrackRenderer>(generator);
            // Three delays: the two sends in order, then the output. The additional fader of the
            // reference track has none, so the same list suits both tracks.
            built.mTrack->SetProcessDelays({{0, 0, c.mSendDelay}, {0, 0, 0}, {0, 0, 0}});
            return built;
        };
        Built fused = build(false);
        Built reference = build(true);
        AudioBuffer fusedOut;
        AudioBuffer referenceOut;
        AudioBuffer fusedBus;
        AudioBuffer referenceBus;
        for (AudioBuffer* buffer : {&fusedOut, &referenceOut, &fusedBus, &referenceBus})
        {
            Output(*buffer, Panning::kPassThrough, kBlock);
        }
        for (int block = 0; block < 8; ++block)
        {
            SCOPED_TRACE(testing::Message() << "block " << block);
            // The blocks begin 500 frames before clip A: block 0 is all silence, block 1 has 200
            // silent frames and then 100 of the clip, and the rest lie within the clip. Eight
            // blocks reach 1900 frames into it.
            const TickTime time = Seconds(1.0) - Frames(500) + Frames(kBlock * block);
            fused.mTrack->Render(time, fusedOut, false);
            reference.mTrack->Render(time, referenceOut, false);
            ASSERT_EQ(fusedOut.IsSilent(), referenceOut.IsSilent());
            for (unsigned int ch = 0; ch < 2; ++ch)
            {
                // Compares bytes and not values, as 0.0 and -0.0 are equal as floats but differ in
                // their bits. A tolerance would hide a change in the order of the multiplications.
                ASSERT_EQ(0, std::memcmp(fusedOut.GetChannel(ch), referenceOut.GetChannel(ch),
                                         sizeof(float) * kBlock))
                    << "output channel " << ch;
            }
            for (std::size_t k = 0; k < 2; ++k)
            {
                // Both buses are cleared for each send, because mixing adds to what is there and
                // the second send would otherwise be compared together with the first.
                fusedBus.Zero();
                referenceBus.Zero();
                InterfaceRef<ICachedAudioGenerator>(fused.mSends[k])->MixCachedAudio(fusedBus);
                InterfaceRef<ICachedAudioGenerator>(reference.mSends[k])->MixCachedAudio(referenceBus);
                ASSERT_EQ(fusedBus.IsSilent(), referenceBus.IsSilent()) << "send " << k;
                for (unsigned int ch = 0; ch < 2; ++ch)
                {
                    ASSERT_EQ(0, std::memcmp(fusedBus.GetChannel(ch), referenceBus.GetChannel(ch),
                                             sizeof(float) * kBlock))
                        << "send " << k << " channel " << ch;
                }
            }
        }
    }
}

TEST_F(AudioClipTrackRendererTest, RenderingAllocatesNothing)
{
    InterfaceRef<KeyframedParameter> gain = KeyframedParameter::Make(0.0f);
    // The gain moves through all the blocks rendered, so the render is cut into update blocks, the
    // path with more work than a single piece.
    gain->AddKeyframe(kTime_Zero, 0.0f, VL::Test::KeyframeInterpolation::kLinear);
    gain->AddKeyframe(Seconds(10.0), 1.0f);
    InterfaceRef<AudioClipTrackRenderer> track =
        Track(TwoClips(Clip(), Clip()), {Fader(gain), Send()}, Panning::kDirect);
    track->SetProcessDelays({{0, 0, 300}, {0, 0, 100}});
    // The storage is made before counting starts, like the tracks, the delays and the output
    // buffer, so that only the rendering itself is measured.
    mContext->GetPrefetcher().mRanges.reserve(1);
    AudioBuffer output;
    Output(output, Panning::kDirect, 1000);
    VL::Test::AllocationCounter allocations;
    // Odd blocks are rendered in reverse, so both directions are covered, and each block also goes
    // through the cache. The 1000 frames fit in the cache's 1024.
    for (int block = 0; block < 4; ++block)
    {
        track->Render(Seconds(1.9) + Frames(1000 * block), output, block % 2 == 1);
        track->RenderToCache(1000, Seconds(1.9) + Frames(1000 * block), false);
    }
    EXPECT_EQ(allocations.GetCount(), 0u);
}

} // namespace
} // namespace VL
