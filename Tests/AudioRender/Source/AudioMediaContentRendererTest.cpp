/*
 * Checks the renderer that places one media input on the timeline. It turns a timeline time T into
 * T * scale + start offset, where the scale is the content rate over the timeline rate, and
 * silences whatever part of a block falls before content zero. The fixture's Make builds it
 * through the factory on a signal generator, and the tests compare the rendered block with the
 * generator's samples and its recorded calls. Renderers are also registered in the context under
 * an owner, so a second creation for the same owner can return the first object.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Source/AudioMediaContentRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/SignalGenerator.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using VL::Test::SignalGenerator;
using Signal = SignalGenerator::Signal;

const FrameRate kRate(48000.0);

// The default rate makes this a timeline position; 48000 frames are one second.
TickTime Frames(long long inFrames, const FrameRate& inRate = kRate)
{
    return TickTime(inFrames, inRate);
}

TickTime Seconds(double inSeconds)
{
    return TickTime::FromSeconds(inSeconds);
}

// Keeps one context for the whole test, so renderers made by several calls to Make share one
// content registry.
class AudioMediaContentRendererTest : public ::testing::Test
{
protected:
    // The content registry holds every renderer until construction ends.
    ~AudioMediaContentRendererTest() override { mContext.Get()->EndConstruction(); }

    // The end offset is fixed at 9 s, and the prefetch checks show that it does not enter the
    // requested range. An empty owner, the default, makes a new renderer on each call. Failure is
    // recorded with EXPECT, as ASSERT cannot be used in a function returning a value.
    InterfaceRef<IAudioGenerator> Make(InterfaceRef<IAudioGenerator> inInput, const FrameRate& inContentRate,
                                       bool inHasOffsets, const TickTime& inStartOffset,
                                       InterfaceRef<QelUnknown> inOwner = {})
    {
        InterfaceRef<IAudioGenerator> content;
        EXPECT_EQ(VorelFactory::CreateAudioContentRenderer(mContext.Get(), kRate, inContentRate, inInput,
                                                           inHasOffsets, inStartOffset, Seconds(9.0), inOwner,
                                                           &content),
                  kResultSuccess);
        return content;
    }

    VL::Test::TestRenderContext mContext{{.mMaxFrames = 1024}};
};

// A stereo block of inFrames frames holding a marker, not flagged silent.
void InitMarked(AudioBuffer& outBlock, unsigned int inFrames, unsigned int inChannels = 2)
{
    outBlock.Init(inChannels, inFrames);
    for (unsigned int c = 0; c < inChannels; ++c)
    {
        for (unsigned int i = 0; i < inFrames; ++i)
        {
            // The marker differs from silence, so a frame the renderer should have zeroed but left
            // alone fails the comparison.
            outBlock.GetChannel(c)[i] = -7.0f;
        }
    }
    // With the flag cleared last, a block found silent after Render was marked so by the renderer.
    outBlock.ClearSilent();
}

// Covers the mapping for both Render and Prefetch. The frame count stays that of the block
// whatever the scale, because the block is filled at the timeline rate; the scale acts on its
// start time alone.
TEST_F(AudioMediaContentRendererTest, MapsRequestedTimesByScaleThenOffset)
{
    struct Case
    {
        const char* mName;
        double mContentRate;
        bool mHasOffsets;
        TickTime mStartOffset;
        double mExpectedScale;
        TickTime mTime;
        TickTime mExpectedTime;
    };
    const Case cases[] = {
        {"equal rates pass times unchanged", 48000.0, false, kTime_Zero, 1.0, Frames(1000), Frames(1000)},
        {"offset ignored without the flag", 48000.0, false, Seconds(1.0), 1.0, Frames(1000), Frames(1000)},
        {"equal rates plus the offset", 48000.0, true, Seconds(1.0), 1.0, Frames(1000), Frames(49000)},
        {"content at twice the rate", 96000.0, false, kTime_Zero, 2.0, Frames(1000), Frames(2000)},
        {"scaled first, offset after", 24000.0, true, Seconds(0.5), 0.5, Frames(1000), Frames(24500)},
        {"negative offset into content", 48000.0, true, Seconds(-0.25), 1.0, Seconds(1.0), Seconds(0.75)},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.mName);
        auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        InterfaceRef<IAudioGenerator> content =
            Make(input, FrameRate(test.mContentRate), test.mHasOffsets, test.mStartOffset);
        ASSERT_TRUE(content);
        EXPECT_EQ(InterfaceRef<AudioMediaContentRenderer>(content)->GetTimeMap().GetTimeScale(),
                  test.mExpectedScale);

        AudioBuffer block;
        InitMarked(block, 256);
        // These blocks lie wholly after content zero, so both directions must ask the input for
        // the same start time and differ in the reverse flag alone.
        for (bool reverse : {false, true})
        {
            content->Render(test.mTime, block, reverse);
        }
        ASSERT_EQ(input->GetRenderCalls().size(), 2u);
        for (const SignalGenerator::RenderCall& call : input->GetRenderCalls())
        {
            EXPECT_EQ(call.mTime, test.mExpectedTime);
            // The frame count is never scaled.
            EXPECT_EQ(call.mNumFrames, 256u);
        }
        EXPECT_TRUE(input->GetRenderCalls()[1].mReverse);

        // Prefetch maps both ends the same way, without clamping at zero.
        content->Prefetch(TimeRange(test.mTime, test.mTime + Seconds(1.0)), true);
        ASSERT_EQ(input->GetPrefetchCalls().size(), 1u);
        const SignalGenerator::PrefetchCall& prefetch = input->GetPrefetchCalls()[0];
        EXPECT_EQ(prefetch.mRange.mStart, test.mExpectedTime);
        // The end uses the start offset as well, so the length is the requested one times the
        // scale. In the 24000 case the request ends at frame 49000, which becomes 24500 + 24000 =
        // 48500.
        TickTime expectedEnd = (test.mTime + Seconds(1.0)) * test.mExpectedScale;
        if (test.mHasOffsets)
        {
            expectedEnd += test.mStartOffset;
        }
        EXPECT_EQ(prefetch.mRange.mEnd, expectedEnd);
        EXPECT_TRUE(prefetch.mSynchronous);
    }

    // Rendering never asks the input for a time before zero, but prefetch passes negative ranges
    // on: 0 to 1 s becomes -2 to -1 s.
    auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
    InterfaceRef<IAudioGenerator> content = Make(input, kRate, true, Seconds(-2.0));
    content->Prefetch(TimeRange(kTime_Zero, Seconds(1.0)), false);
    ASSERT_EQ(input->GetPrefetchCalls().size(), 1u);
    EXPECT_EQ(input->GetPrefetchCalls()[0].mRange, TimeRange(Seconds(-2.0), Seconds(-1.0)));
    EXPECT_FALSE(input->GetPrefetchCalls()[0].mSynchronous);
}

// Content starts one second into the timeline (start offset -1 s); blocks of
// 512 frames around that point.
TEST_F(AudioMediaContentRendererTest, BlocksBeforeContentZeroHaveTheirHeadSilenced)
{
    struct Case
    {
        const char* mName;
        long long mStartFrame; // timeline frame of the block's first frame
        // Limited to the block length: the block at frame 0 is a whole second early but has 512
        // frames to silence.
        unsigned int mLead;    // frames of silence expected at the head
    };
    const Case cases[] = {
        {"straddles content zero", 48000 - 100, 100}, {"one frame of content", 48000 - 511, 511},
        {"starts exactly at content zero", 48000, 0}, {"ends exactly at content zero", 48000 - 512, 512},
        {"far before the content", 0, 512},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.mName);
        auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        InterfaceRef<IAudioGenerator> content = Make(input, kRate, true, Seconds(-1.0));

        AudioBuffer block;
        InitMarked(block, 512);
        content->Render(Frames(test.mStartFrame), block, false);

        // A block with no content frame must not reach the input at all and is flagged silent as a
        // whole.
        if (test.mLead == 512)
        {
            EXPECT_EQ(input->GetRenderCount(), 0);
            EXPECT_TRUE(block.IsSilent());
        }
        else
        {
            ASSERT_EQ(input->GetRenderCalls().size(), 1u);
            const SignalGenerator::RenderCall& call = input->GetRenderCalls()[0];
            // The input is asked for time zero and for the rest of the block. The block that
            // starts 100 frames early gives a request for 412 frames, written from block frame 100
            // on.
            EXPECT_EQ(call.mTime, kTime_Zero);
            EXPECT_EQ(call.mNumFrames, 512u - test.mLead);
            EXPECT_EQ(call.mNumChannels, 2u);
            // The flag speaks for the whole block, so a silent head must not leave it set.
            EXPECT_FALSE(block.IsSilent());
        }
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int i = 0; i < 512; ++i)
            {
                // The unsigned subtraction cannot wrap, since it is evaluated only for frames at
                // or past the lead.
                const float expected = i < test.mLead ? 0.0f : input->SampleAt(c, i - test.mLead);
                ASSERT_EQ(block.GetChannel(c)[i], expected) << "channel " << c << " frame " << i;
            }
        }
    }
}

// Reversed, a block is the forward block read backwards: the silence before
// content zero ends the block.
TEST_F(AudioMediaContentRendererTest, ReverseGivesTheForwardBlockBackwards)
{
    // One block with 100 frames of lead and 200 of content, one wholly inside the content, and one
    // that ends 212 frames before it, where both directions must be flagged silent.
    for (long long startFrame : {48000LL - 100, 48000LL + 37, 48000LL - 512})
    {
        SCOPED_TRACE(startFrame);
        auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
        InterfaceRef<IAudioGenerator> content = Make(input, kRate, true, Seconds(-1.0));
        AudioBuffer forward;
        InitMarked(forward, 300);
        AudioBuffer backward;
        InitMarked(backward, 300);
        content->Render(Frames(startFrame), forward, false);
        content->Render(Frames(startFrame), backward, true);
        EXPECT_EQ(backward.IsSilent(), forward.IsSilent());
        for (unsigned int c = 0; c < 2; ++c)
        {
            for (unsigned int i = 0; i < 300; ++i)
            {
                // In the first case, forward frames 0 to 99 are silent, so the silence must sit in
                // reversed frames 200 to 299.
                ASSERT_EQ(backward.GetChannel(c)[i], forward.GetChannel(c)[299 - i])
                    << "channel " << c << " frame " << i;
            }
        }
    }
}

// Content zero between timeline frames 10 and 11 (start offset -10.5 frames).
// The input starts a read in the frame at or below its time, so timeline
// frame 11 is content frame 0: consecutive blocks give every content frame
// once, also across the block that crosses zero and the one ending just past
// it, forwards and reversed.
TEST_F(AudioMediaContentRendererTest, AZeroBetweenFramesGivesEachContentFrameOnce)
{
    // Half a frame is built from ticks, because a frame count cannot express it.
    const TickTime startOffset = -(Frames(10) + TickTime::FromTicks(Frames(1).GetTicks() / 2));
    for (bool reverse : {false, true})
    {
        // Blocks of 8 cross zero in the block from 8 to 15, which starts at content frame -2.5.
        // The lead must round up to 3: with 2, timeline frame 15 would give content frame 5, and
        // the next block, starting at 5.5, would give it again. Blocks of 11 end the first one at
        // time 11, half a frame past zero, although none of its frames lies in the content; it
        // must stay silent and leave content frame 0 to the next block.
        for (unsigned int blockFrames : {8u, 11u})
        {
            SCOPED_TRACE(::testing::Message()
                         << (reverse ? "reversed" : "forward") << ", blocks of " << blockFrames);
            auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
            InterfaceRef<IAudioGenerator> content = Make(input, kRate, true, startOffset);
            AudioBuffer block;
            for (long long start = 0; start < 40; start += blockFrames)
            {
                InitMarked(block, blockFrames);
                content->Render(Frames(start), block, reverse);
                for (unsigned int i = 0; i < blockFrames; ++i)
                {
                    // Signed, so that frames before timeline frame 11 come out negative and are
                    // expected to be silent. Reversed, index 0 is the last frame of the block:
                    // with blocks of 8 starting at 8 it is timeline frame 15, content frame 4.
                    const long long frame = start + (reverse ? blockFrames - 1 - i : i) - 11;
                    ASSERT_EQ(block.GetChannel(1)[i], frame < 0 ? 0.0f : input->SampleAt(1, frame))
                        << "timeline frame " << start << " + " << i;
                }
            }
        }
    }
}

// When a lead is silenced, the input renders into a view of the rest of the block. That view must
// take the block's two channels rather than the one of the mono input, or channel 1 would keep its
// marker.
TEST_F(AudioMediaContentRendererTest, BlocksWiderThanTheContentGetEveryChannel)
{
    // A mono content asked for a stereo block, as a clip of wider inputs does.
    auto input = SignalGenerator::Make(kAudioChannelType_Mono, kRate);
    InterfaceRef<IAudioGenerator> content = Make(input, kRate, true, Seconds(-1.0));
    AudioBuffer block;
    InitMarked(block, 64);
    {
        // Counts the render call alone; widening the view to the extra channel must not allocate.
        VL::Test::AllocationCounter counter;
        content->Render(Frames(48000 - 10), block, false);
        EXPECT_EQ(counter.GetCount(), 0u);
    }
    for (unsigned int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(block.GetChannel(c)[9], 0.0f);
        EXPECT_EQ(block.GetChannel(c)[10], input->SampleAt(c, 0));
        // The lead is 10 frames, so the last block frame, 63, holds content sample 53.
        EXPECT_EQ(block.GetChannel(c)[63], input->SampleAt(c, 53));
    }
    // The shared scratch view keeps the shape it was declared with.
    const InterfaceRef<AudioMediaContentRenderer> concrete(content);
    EXPECT_EQ(concrete->GetStackSubBuffer(1)->GetBuffer().GetNumChannels(), 1u);
    // The view is shared scratch, so rendering has to give it back before it returns.
    EXPECT_FALSE(concrete->GetStackSubBuffer(1)->IsLocked());
}

TEST_F(AudioMediaContentRendererTest, RenderingAllocatesNothing)
{
    auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    InterfaceRef<IAudioGenerator> content = Make(input, kRate, true, Seconds(-1.0));
    AudioBuffer block;
    InitMarked(block, 512);
    // Created after the setup, so that just rendering and prefetching are counted.
    VL::Test::AllocationCounter counter;
    // The three starts cover a wholly silent block, one that straddles content zero and one wholly
    // inside the content. The first never reaches the input, so three starts in two directions
    // give 4 input renders, not 6.
    for (long long startFrame : {0LL, 48000LL - 100, 48000LL})
    {
        content->Render(Frames(startFrame), block, false);
        content->Render(Frames(startFrame), block, true);
    }
    content->Prefetch(TimeRange(kTime_Zero, Seconds(1.0)), false);
    EXPECT_EQ(counter.GetCount(), 0u);
    EXPECT_EQ(input->GetRenderCount(), 4);
}

// The owner is the sharing key. Creation looks it up in the context's registry and returns the
// renderer found there, ignoring the new arguments; cloning returns the same object and leaves the
// input uncloned.
TEST_F(AudioMediaContentRendererTest, SharedByOwnerAndByClones)
{
    auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    // Any object will do as an owner; this generator serves for its identity and is never
    // rendered.
    const InterfaceRef<QelUnknown> owner = SignalGenerator::Make(kAudioChannelType_Mono, kRate)->AsUnknown();
    InterfaceRef<IAudioGenerator> first = Make(input, kRate, false, kTime_Zero, owner);
    // Another content of the same owner is the first one, whatever it is given.
    InterfaceRef<IAudioGenerator> second = Make(SignalGenerator::Make(kAudioChannelType_Mono, kRate),
                                                FrameRate(96000.0), true, Seconds(3.0), owner);
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_EQ(first->Clone().Get(), first.Get());
    EXPECT_EQ(input->GetCloneCount(), 0);
    // Without an owner every call makes a renderer.
    EXPECT_NE(Make(input, kRate, false, kTime_Zero).Get(), Make(input, kRate, false, kTime_Zero).Get());

    // An owner registered with a renderer of another class gets a new content.
    const InterfaceRef<QelUnknown> otherOwner =
        SignalGenerator::Make(kAudioChannelType_Mono, kRate)->AsUnknown();
    // Registers a signal generator under the owner. The lookup then finds an entry that is not a
    // media content renderer, and creation must make one instead of returning that entry.
    mContext.Concrete().RegisterContent(otherOwner, input->AsUnknown());
    InterfaceRef<IAudioGenerator> fresh = Make(input, kRate, false, kTime_Zero, otherOwner);
    EXPECT_TRUE(InterfaceRef<AudioMediaContentRenderer>(fresh));
}

// The channel type comes from the input, but the sample rate reported is the timeline's 48000, not
// the input's 44100, since that is the rate at which blocks are filled.
TEST_F(AudioMediaContentRendererTest, ForwardsTheInputsStateAndFormat)
{
    auto input = SignalGenerator::Make(kAudioChannelType_51, FrameRate(44100.0));
    InterfaceRef<IAudioGenerator> content = Make(input, FrameRate(44100.0), false, kTime_Zero);
    const InterfaceRef<IAudioGeneratorPrivate> format(content);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->GetChannelType(), kAudioChannelType_51);
    EXPECT_EQ(format->GetSampleRate(), kRate);
    EXPECT_FALSE(content->IsStateful());
    // Changed after creation to show that the renderer asks its input each time and keeps no copy
    // of the answer.
    input->SetStateful(true);
    EXPECT_TRUE(content->IsStateful());
    content->Preroll();
    EXPECT_EQ(input->GetPrerollCount(), 1);

    // Each successful query adds a reference that the raw pointer does not release, hence the
    // Release calls after the checks. Both interfaces must resolve to the same address as the
    // generator pointer.
    void* found = nullptr;
    EXPECT_EQ(content->QueryInterface(AudioMediaContentRenderer::kIID, &found), kResultSuccess);
    EXPECT_EQ(found, static_cast<void*>(content.Get()));
    content->Release();
    EXPECT_EQ(content->QueryInterface(QelUnknown::kIID, &found), kResultSuccess);
    EXPECT_EQ(found, static_cast<void*>(content.Get()));
    content->Release();
    // The pointer still holds the address from the query before, so the null check proves that a
    // refused query clears it.
    EXPECT_EQ(content->QueryInterface(ICachedAudioGenerator::kIID, &found), kResultNoInterface);
    EXPECT_EQ(found, nullptr);
}

// Two kinds of refusal: a null out pointer gives a result code and a contract report, while a
// missing input throws.
TEST_F(AudioMediaContentRendererTest, RefusedCreations)
{
    VL::Test::ContractCapture contracts;
    auto input = SignalGenerator::Make(kAudioChannelType_Stereo, kRate);
    const InterfaceRef<QelUnknown> owner = input->AsUnknown();
    EXPECT_EQ(VorelFactory::CreateAudioContentRenderer(mContext.Get(), kRate, kRate, input, false, kTime_Zero,
                                                       kTime_Zero, owner, nullptr),
              kResultNotSupported);
    EXPECT_EQ(contracts.GetCount(), 1u);
    EXPECT_EQ(contracts.GetReports()[0].mCondition, "outGenerator != nullptr");
    // The refusal must come before registration; otherwise the owner would be left with an entry
    // for a renderer nobody received.
    EXPECT_FALSE(mContext.Concrete().FindContent(owner));

    // The layout of the scratch view comes from the input.
    InterfaceRef<IAudioGenerator> content;
    EXPECT_THROW(VorelFactory::CreateAudioContentRenderer(mContext.Get(), kRate, kRate, {}, false, kTime_Zero,
                                                          kTime_Zero, {}, &content),
                 NullInterfaceException);
    // The exception leaves the out reference empty, so the caller holds no half-made renderer.
    EXPECT_FALSE(content);
}

} // namespace
} // namespace VL
