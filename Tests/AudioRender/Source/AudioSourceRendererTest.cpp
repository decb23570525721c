/*
 * Checks two audio generators, one over a buffered source and one over a stream source, by
 * rendering blocks and comparing them sample by sample with the ramp signal the sources play. A
 * parameterised suite runs the same bodies for both kinds, and a second, plain suite covers what
 * only the buffered one is tested for here: waiting, prefetching and a missing source. A test
 * typically creates a renderer through VorelFactory, fills a block with a marker value, renders
 * into it, then looks at the samples and at the read calls the source recorded. Those records pile
 * up in the source objects, so tests that count calls clear them right before the render they
 * examine.
 */
#include "AudioRender/Source/AudioSourceRenderer.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Context/SilentAudioTrackRenderableItem.h"
#include "AudioRender/Source/AudioStreamRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/ContractCapture.h"
#include "Support/SignalAudioSource.h"
#include "Support/SignalBufferedAudioSource.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::AllocationCounter;
using Test::ContractCapture;
using Test::SignalAudioSource;
using Test::SignalBufferedAudioSource;
using Test::SignalGenerator;
using Test::TestRenderContext;

// Renderers, buffered sources and the Frames helper share this one rate, so without a preview
// offset timeline frame n is simply source frame n, and expected values need no rate conversion.
const FrameRate kRate(48000.0);
// Passed to the contexts as their largest block. The scratch buffer test relies on it as the
// buffer's capacity and deliberately renders a longer block.
constexpr unsigned int kMaxFrames = 256;
// Written into every block before a render, so frames the renderer leaves
// alone show.
constexpr float kMarker = -9.0f;

// Negative counts are valid and used throughout for times before the source's zero.
TickTime Frames(int64_t inFrames)
{
    return TickTime(inFrames, kRate);
}

// Takes the expected sample from the same function that defines the signal, so tests compare for
// exact equality without a tolerance. Callers handle frames below zero themselves and expect 0
// there.
float Ramp(unsigned int inChannel, int64_t inFrame)
{
    return SignalGenerator::SampleAt(SignalGenerator::Signal::Ramp, inChannel, inFrame);
}

void Mark(AudioBuffer& ioBuffer)
{
    for (unsigned int c = 0; c < ioBuffer.GetNumChannels(); ++c)
    {
        for (unsigned int i = 0; i < ioBuffer.GetNumFrames(); ++i)
        {
            ioBuffer.GetChannel(c)[i] = kMarker;
        }
    }
    // The flag has to be dropped as well: a later IsSilent check then proves that the render set
    // it, not that it was left over from before.
    ioBuffer.ClearSilent();
}

// Common form for the calls recorded by the two source types, so that a shared test can check
// start and length without asking which kind it runs for.
struct Read
{
    TickTime mStart;
    unsigned int mNumFrames;
};

// The behaviour both renderers share, run for each over a stereo ramp source
// (read synchronously: the stream source offers no optional interface).
enum class Kind
{
    Source,
    Stream
};

// Holds both sources whatever the parameter is, because the owner test also creates a renderer of
// the other kind. GoogleTest builds a new fixture for each test and parameter, so call records and
// registry start fresh.
class SourceRenderersTest : public ::testing::TestWithParam<Kind>
{
protected:
    // Renderers made under an owner sit in the context's registry until
    // construction ends.
    ~SourceRenderersTest() override { mContext.Get()->EndConstruction(); }

    // Creates the renderer of the kind under test. A negative channel index asks for all channels,
    // an index from 0 up for that single one. With an owner the result may be a renderer
    // registered earlier instead of a new one.
    InterfaceRef<IAudioGenerator> Make(int inChannelIndex, InterfaceRef<QelUnknown> inOwner = {},
                                       AudioChannelType inLayout = kAudioChannelType_Stereo)
    {
        InterfaceRef<IAudioGenerator> renderer;
        if (GetParam() == Kind::Source)
        {
            // EXPECT is used because GoogleTest's ASSERT macros can't be used in a function that
            // returns a value.
            EXPECT_EQ(VorelFactory::CreateAudioSourceRenderer(mContext.Get(), kRate, mBuffered->AsBuffered(),
                                                              inLayout, inChannelIndex, 0.5, inOwner,
                                                              &renderer),
                      kResultSuccess);
        }
        else
        {
            // The stream factory takes no layout argument, so the source has to carry it before
            // the renderer is created. The source is shared by the fixture, so this also changes
            // it for renderers made earlier in the same test.
            mStream->SetChannelType(inLayout);
            EXPECT_EQ(VorelFactory::CreateAudioStreamRenderer(mContext.Get(), kRate, mStream->AsSource(),
                                                              inChannelIndex, 0.5, inOwner, &renderer),
                      kResultSuccess);
        }
        return renderer;
    }

    // Returns a copy in call order, so the result stays valid after ClearReads but doesn't show
    // later renders; call it again after each one. Building the vector allocates, which matters in
    // the allocation test.
    std::vector<Read> Reads() const
    {
        std::vector<Read> reads;
        if (GetParam() == Kind::Source)
        {
            for (const auto& call : mBuffered->GetReadCalls())
            {
                reads.push_back(Read{call.mStart, call.mNumFrames});
            }
        }
        else
        {
            for (const auto& call : mStream->GetReadCalls())
            {
                reads.push_back(Read{call.mStart, call.mNumFrames});
            }
        }
        return reads;
    }

    void ClearReads()
    {
        mBuffered->ClearCalls();
        mStream->ClearCalls();
    }

    // Offline, so the buffered renderer asks its source to wait for the data. The sample checks
    // then don't depend on anything having been prefetched.
    TestRenderContext mContext{{.mMaxFrames = kMaxFrames, .mIsRealtime = false}};
    InterfaceRef<SignalBufferedAudioSource> mBuffered = SignalBufferedAudioSource::Make(kRate);
    InterfaceRef<SignalAudioSource> mStream = SignalAudioSource::Make();
};

// The lambda supplies the suffix of the test names, which end in /Source or /Stream instead of an
// index. GoogleTest requires these suffixes to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(BothRenderers, SourceRenderersTest, ::testing::Values(Kind::Source, Kind::Stream),
                         [](const auto& inInfo)
                         { return inInfo.param == Kind::Source ? "Source" : "Stream"; });

// Checks the split of a block into a silent head before source frame 0 and a read for the
// remainder. With 64 frames starting at -10, samples 0 to 9 are zero and one read of 54 frames
// starts at time zero.
TEST_P(SourceRenderersTest, BlocksAroundTheSourcesZero)
{
    constexpr unsigned int kFrames = 64;
    struct Case
    {
        int64_t mStart; // first frame of the block, in source frames
        const char* mName;
    };
    const Case cases[] = {
        {-10, "starts 10 frames before zero"},
        {0, "starts at zero"},
        {7, "starts after zero"},
        {-64, "ends exactly at zero"},
        {-65, "ends one frame before zero"},
    };
    for (int channelIndex : {-1, 1})
    {
        // One renderer serves all the cases, which jump back and forth in time, so a block must
        // depend on its own start and not on the one rendered before.
        InterfaceRef<IAudioGenerator> renderer = Make(channelIndex);
        const unsigned int outChannels = channelIndex < 0 ? 2 : 1;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.mName << ", channel index " << channelIndex);
            ClearReads();
            AudioBuffer block;
            block.Init(outChannels, kFrames);
            Mark(block);
            renderer->Render(Frames(c.mStart), block, false);

            for (unsigned int ch = 0; ch < outChannels; ++ch)
            {
                // With all channels, block channel and source channel match. In single-channel
                // mode the block has one channel, number 0, and it carries source channel 1.
                const unsigned int sourceChannel = channelIndex < 0 ? ch : 1;
                for (unsigned int i = 0; i < kFrames; ++i)
                {
                    const int64_t frame = c.mStart + i;
                    ASSERT_EQ(block.GetChannel(ch)[i], frame < 0 ? 0.0f : Ramp(sourceChannel, frame))
                        << "channel " << ch << ", frame " << i;
                }
            }
            const std::vector<Read> reads = Reads();
            // The comparison is strict. A start of -65 gives -1 and expects no read, while -64
            // gives 0 and goes on to the checks below, which expect one read of zero frames.
            if (c.mStart + kFrames < 0)
            {
                // Nothing of the block lies in the source: no read at all.
                EXPECT_TRUE(reads.empty());
                EXPECT_TRUE(block.IsSilent());
                continue;
            }
            ASSERT_EQ(reads.size(), 1u);
            // Number of silent frames before the source begins. The read is shortened by it and
            // moved to zero, so for a start of -64 it is 64 and the expected length is 64 - 64 =
            // 0.
            const int64_t head = c.mStart < 0 ? -c.mStart : 0;
            EXPECT_EQ(reads[0].mStart, c.mStart < 0 ? kTime_Zero : Frames(c.mStart));
            EXPECT_EQ(reads[0].mNumFrames, kFrames - head);
        }
    }
}

// Index -1 keeps the source's stereo layout, while an index from 0 up reports mono. Index 2 lies
// past the two channels of the stereo source and must still give a valid mono renderer, one that
// plays silence.
TEST_P(SourceRenderersTest, LayoutAndChannelPick)
{
    struct Case
    {
        int mChannelIndex;
        AudioChannelType mExpectedType;
        int mPickedChannel; // -1: all channels; -2: silence
    };
    for (const Case& c : {Case{-1, kAudioChannelType_Stereo, -1}, Case{0, kAudioChannelType_Mono, 0},
                          Case{1, kAudioChannelType_Mono, 1}, Case{2, kAudioChannelType_Mono, -2}})
    {
        SCOPED_TRACE(::testing::Message() << "channel index " << c.mChannelIndex);
        InterfaceRef<IAudioGenerator> renderer = Make(c.mChannelIndex);
        // Constructing the reference from another interface queries for it and leaves it empty
        // when unsupported, hence the assertion before its first use.
        InterfaceRef<IAudioGeneratorPrivate> format(renderer);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->GetChannelType(), c.mExpectedType);
        EXPECT_EQ(format->GetSampleRate(), kRate);
        EXPECT_FALSE(renderer->IsStateful());

        AudioBuffer block;
        block.Init(GetNumChannels(c.mExpectedType), 40);
        // For index 2 the marker is what tells written silence from a block the renderer didn't
        // touch.
        Mark(block);
        renderer->Render(Frames(100), block, false);
        for (unsigned int ch = 0; ch < block.GetNumChannels(); ++ch)
        {
            for (unsigned int i = 0; i < 40; ++i)
            {
                const float expected = c.mPickedChannel == -2   ? 0.0f
                                       : c.mPickedChannel == -1 ? Ramp(ch, 100 + i)
                                                                : Ramp(c.mPickedChannel, 100 + i);
                ASSERT_EQ(block.GetChannel(ch)[i], expected) << "frame " << i;
            }
        }
    }
}

// The scratch buffer of single-channel mode is shared by every renderer at the
// same nesting position, so its length is whatever the last one left.
TEST_P(SourceRenderersTest, SingleChannelScratchTakesTheBlocksLength)
{
    InterfaceRef<IAudioGenerator> renderer = Make(0);
    // A reference to the context's own buffer, not a copy, so the lengths set in the loop are what
    // the renderer finds when it borrows the buffer.
    AudioBuffer& scratch = mContext.Concrete().GetStackBuffer(2, 0, 0)->GetBuffer();
    ASSERT_EQ(scratch.GetMaxFrames(), kMaxFrames);

    struct Case
    {
        unsigned int mLeftLength; // what another renderer left
        unsigned int mBlockFrames;
        unsigned int mReadFrames;
    };
    // The last block is longer than the scratch buffer: only what it holds is
    // read and picked, the rest of the block is silence.
    for (const Case& c : {Case{16, 100, 100}, Case{kMaxFrames, 5, 5}, Case{0, kMaxFrames, kMaxFrames},
                          Case{16, kMaxFrames + 44, kMaxFrames}})
    {
        SCOPED_TRACE(::testing::Message() << "left " << c.mLeftLength << ", block " << c.mBlockFrames);
        // Leaves a length that doesn't fit the coming block. With 16 left and a block of 100, a
        // renderer that trusted the old length would read only 16 frames.
        scratch.SetNumFrames(c.mLeftLength);
        ClearReads();
        AudioBuffer block;
        block.Init(1, c.mBlockFrames);
        Mark(block);
        renderer->Render(Frames(3), block, false);
        ASSERT_EQ(Reads().size(), 1u);
        EXPECT_EQ(Reads()[0].mNumFrames, c.mReadFrames);
        for (unsigned int i = 0; i < c.mBlockFrames; ++i)
        {
            // Frames past the read must be zeroed, not left at the marker: a block of 300 frames
            // gets 256 from the source and 44 of silence.
            ASSERT_EQ(block.GetChannel(0)[i], i < c.mReadFrames ? Ramp(0, 3 + i) : 0.0f) << "frame " << i;
        }
    }
}

// Offsets accumulate and their sum is subtracted from the render time. Offsets of 0.5 and 0.25 s
// with a render at 1.0 s leave 0.25 s, which is source frame 12000 at 48 kHz. A negative offset
// moves the read later, so -1.0 s at time 0 gives frame 48000.
TEST_P(SourceRenderersTest, PreviewOffsetsAddUp)
{
    const TickTime second = TickTime::FromSeconds(1.0);
    struct Case
    {
        std::vector<double> mOffsets; // seconds, applied in order
        double mRenderAt;             // seconds
        int64_t mExpectedFirst;       // source frame of the block's first frame
    };
    for (const Case& c :
         {Case{{1.0}, 1.0, 0}, Case{{0.5, 0.25}, 1.0, 12000}, Case{{0.5, 0.5, -0.25}, 0.75, 0},
          Case{{-1.0}, 0.0, 48000}, Case{{1.0}, 0.5, -24000}})
    {
        SCOPED_TRACE(::testing::Message() << "render at " << c.mRenderAt << " s");
        // A new renderer for each case, since offsets add up and would otherwise carry over from
        // the previous one.
        InterfaceRef<IAudioGenerator> renderer = Make(-1);
        InterfaceRef<IOffsetablePreview> preview(renderer);
        ASSERT_TRUE(preview);
        for (double offset : c.mOffsets)
        {
            preview->OffsetPreview(second * offset);
        }
        AudioBuffer block;
        block.Init(2, 32);
        Mark(block);
        // Ten frames early: the head of silence is measured from the offset
        // source's zero as well.
        renderer->Render(TickTime::FromSeconds(c.mRenderAt) - Frames(10), block, false);
        for (unsigned int i = 0; i < 32; ++i)
        {
            // For an expected first frame of 0 this runs from -10 to 21, giving ten silent samples
            // before the ramp. The last case starts at -24010 and stays silent throughout.
            const int64_t frame = c.mExpectedFirst - 10 + i;
            ASSERT_EQ(block.GetChannel(1)[i], frame < 0 ? 0.0f : Ramp(1, frame)) << "frame " << i;
        }
    }
}

// A preview offset of 10.5 frames puts the source's zero between timeline
// frames 10 and 11. A read at and after zero starts in the source frame at or
// below its time, so timeline frame 11 (0.5 frame into the source) is source
// frame 0: consecutive blocks play every source frame once, also across the
// block that crosses zero and the one that ends just past it.
TEST_P(SourceRenderersTest, AZeroBetweenFramesPlaysEachSourceFrameOnce)
{
    // Half a frame can't be written as a frame count, so it is built from ticks, the finer unit of
    // TickTime.
    const TickTime offset = Frames(10) + TickTime::FromTicks(Frames(1).GetTicks() / 2);
    for (int channelIndex : {-1, 1})
    {
        // Blocks of 8 put the zero inside the second block, which covers frames 8 to 15. Blocks of
        // 11 end the first one at time 11, half a frame past the zero, though its last frame, 10,
        // is still before it.
        for (unsigned int blockFrames : {8u, 11u})
        {
            SCOPED_TRACE(::testing::Message()
                         << "channel index " << channelIndex << ", blocks of " << blockFrames);
            InterfaceRef<IAudioGenerator> renderer = Make(channelIndex);
            InterfaceRef<IOffsetablePreview>(renderer)->OffsetPreview(offset);
            // The block's last channel is source channel 1 in both modes.
            const unsigned int channels = channelIndex < 0 ? 2 : 1;
            AudioBuffer block;
            block.Init(channels, blockFrames);
            for (int64_t start = 0; start < 40; start += blockFrames)
            {
                Mark(block);
                renderer->Render(Frames(start), block, false);
                for (unsigned int i = 0; i < blockFrames; ++i)
                {
                    // Subtracting 11 is the same as taking 10.5 off and rounding down: timeline
                    // frame 16 lies 5.5 frames into the source and plays source frame 5. Rounding
                    // differently in one block would repeat or skip a frame at the border.
                    const int64_t frame = start + i - 11;
                    ASSERT_EQ(block.GetChannel(channels - 1)[i], frame < 0 ? 0.0f : Ramp(1, frame))
                        << "timeline frame " << start + i;
                }
            }
        }
    }
}

// Reverse applies to the finished block, silent head included. For the start at -20 the 20 silent
// frames therefore end up at the tail of the reversed block.
TEST_P(SourceRenderersTest, ReverseTurnsTheForwardBlockAround)
{
    constexpr unsigned int kFrames = 48;
    for (int channelIndex : {-1, 1})
    {
        InterfaceRef<IAudioGenerator> renderer = Make(channelIndex);
        for (int64_t start : {int64_t{-20}, int64_t{500}})
        {
            SCOPED_TRACE(::testing::Message() << "channel index " << channelIndex << ", start " << start);
            const unsigned int channels = channelIndex < 0 ? 2 : 1;
            AudioBuffer forward;
            forward.Init(channels, kFrames);
            AudioBuffer reversed;
            reversed.Init(channels, kFrames);
            renderer->Render(Frames(start), forward, false);
            // Drops the forward render's read, so that the single read checked below belongs to
            // the reversed render.
            ClearReads();
            renderer->Render(Frames(start), reversed, true);
            // The same source frames are read: reverse moves no read position.
            ASSERT_EQ(Reads().size(), 1u);
            EXPECT_EQ(Reads()[0].mStart, start < 0 ? kTime_Zero : Frames(start));
            for (unsigned int ch = 0; ch < channels; ++ch)
            {
                for (unsigned int i = 0; i < kFrames; ++i)
                {
                    ASSERT_EQ(reversed.GetChannel(ch)[i], forward.GetChannel(ch)[kFrames - 1 - i]) << i;
                }
            }
        }
    }
}

// An owner acts as the key under which the context keeps a renderer. The same owner gives back the
// same object, and cloning that object returns it too, whereas another owner gets a renderer of
// its own.
TEST_P(SourceRenderersTest, OwnerSharesOneRendererAndItsClones)
{
    // The generators serve only as distinct objects to identify an owner; nothing is rendered from
    // them.
    InterfaceRef<QelUnknown> owner = SignalGenerator::Make(kAudioChannelType_Mono, kRate)->AsUnknown();
    InterfaceRef<QelUnknown> otherOwner = SignalGenerator::Make(kAudioChannelType_Mono, kRate)->AsUnknown();
    InterfaceRef<IAudioGenerator> first = Make(-1, owner);
    // The second call's arguments are ignored: the registered renderer is it.
    InterfaceRef<IAudioGenerator> second = Make(1, owner, kAudioChannelType_51);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(first->Clone().Get(), first.Get());
    EXPECT_NE(Make(-1, otherOwner).Get(), first.Get());
    // Both sides are compared as QelUnknown, the interface that stands for an object's identity,
    // because pointers to different interfaces of one object may differ.
    EXPECT_EQ(mContext.Concrete().FindSource(owner).Get(), InterfaceRef<QelUnknown>(first).Get());

    // A renderer of the other class under the same owner is not shared.
    InterfaceRef<IAudioGenerator> other;
    // Creates the kind that this run is not testing, under an owner that already has a renderer
    // registered.
    if (GetParam() == Kind::Source)
    {
        ASSERT_EQ(VorelFactory::CreateAudioStreamRenderer(mContext.Get(), kRate, mStream->AsSource(), -1, 0.0,
                                                          owner, &other),
                  kResultSuccess);
        EXPECT_TRUE(InterfaceRef<AudioStreamRenderer>(other));
    }
    else
    {
        ASSERT_EQ(VorelFactory::CreateAudioSourceRenderer(mContext.Get(), kRate, mBuffered->AsBuffered(),
                                                          kAudioChannelType_Stereo, -1, 0.0, owner, &other),
                  kResultSuccess);
        EXPECT_TRUE(InterfaceRef<AudioSourceRenderer>(other));
    }
    EXPECT_NE(other.Get(), first.Get());
}

// Without an owner a clone is a separate object that takes over channel pick, preview offset and
// placement, and shares the source.
TEST_P(SourceRenderersTest, CloneWithoutOwnerIsACopyReadingTheSameSource)
{
    InterfaceRef<IAudioGenerator> original = Make(1);
    InterfaceRef<IOffsetablePreview>(original)->OffsetPreview(Frames(100));
    InterfaceRef<IAudioTrackRenderableItem>(original)->SetPlacement(Frames(10), Frames(90), Frames(5), kRate);

    InterfaceRef<IAudioGenerator> clone = original->Clone();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.Get(), original.Get());
    InterfaceRef<IAudioTrackRenderableItem> item(clone);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetStart(), Frames(10));
    EXPECT_EQ(item->GetEnd(), Frames(90));
    EXPECT_EQ(item->GetOrigin(), Frames(5));
    // End minus start, 90 - 10; the origin of 5 doesn't enter into it.
    EXPECT_EQ(item->GetNumFrames(), 80u);
    EXPECT_EQ(InterfaceRef<IAudioGeneratorPrivate>(clone)->GetChannelType(), kAudioChannelType_Mono);
    // A clone of the clone is again a copy.
    EXPECT_NE(clone->Clone().Get(), clone.Get());

    // Same channel, same offset, same source.
    AudioBuffer fromOriginal;
    fromOriginal.Init(1, 64);
    AudioBuffer fromClone;
    fromClone.Init(1, 64);
    original->Render(Frames(60), fromOriginal, false);
    clone->Render(Frames(60), fromClone, false);
    for (unsigned int i = 0; i < 64; ++i)
    {
        // Only the preview offset shifts the read: 60 - 100 = -40, whatever placement was set. The
        // block holds 40 silent frames followed by source frames 0 to 23.
        const int64_t frame = -40 + static_cast<int64_t>(i);
        ASSERT_EQ(fromClone.GetChannel(0)[i], frame < 0 ? 0.0f : Ramp(1, frame));
        ASSERT_EQ(fromClone.GetChannel(0)[i], fromOriginal.GetChannel(0)[i]);
    }
    // One read from each of the two renders, both recorded by the fixture's one source, which
    // shows the clone didn't get a source of its own.
    EXPECT_EQ(Reads().size(), 2u);
}

TEST_P(SourceRenderersTest, AnswersItsInterfacesOnly)
{
    InterfaceRef<IAudioGenerator> renderer = Make(-1);
    const InterfaceID classID =
        GetParam() == Kind::Source ? AudioSourceRenderer::kIID : AudioStreamRenderer::kIID;
    void* object = nullptr;
    for (const InterfaceID& id :
         {IAudioGenerator::kIID, IAudioGeneratorPrivate::kIID, IOffsetablePreview::kIID,
          IAudioTrackRenderableItem::kIID, classID, QelUnknown::kIID})
    {
        ASSERT_EQ(renderer->QueryInterface(id, &object), kResultSuccess);
        // A successful query hands over a reference, which must be given back or the renderer
        // would outlive the test.
        static_cast<QelUnknown*>(object)->Release();
    }
    for (const InterfaceID& id : {ICachedAudioGenerator::kIID, ILiveAudioParameterOwner::kIID,
                                  IAudioProcessor::kIID, IAudioRecordCompletion::kIID})
    {
        EXPECT_EQ(renderer->QueryInterface(id, &object), kResultNoInterface);
        // The pointer still holds the last object from the loop above when the first of these
        // queries runs, so null here means the failing query cleared it.
        EXPECT_EQ(object, nullptr);
    }
    // The object itself for the class identifier, the generator and QelUnknown.
    EXPECT_EQ(static_cast<void*>(InterfaceRef<QelUnknown>(renderer).Get()),
              static_cast<void*>(renderer.Get()));
    EXPECT_FALSE(IsSilentAudioTrackRenderableItem(InterfaceRef<IAudioTrackRenderableItem>(renderer)));
}

// A missing out pointer must be caught before anything is created. The test expects one contract
// report, an error result, no entry for the owner and no extra reference on the source.
TEST_P(SourceRenderersTest, NullOutPointerMakesAndRegistersNothing)
{
    ContractCapture contracts;
    InterfaceRef<QelUnknown> owner = SignalGenerator::Make(kAudioChannelType_Mono, kRate)->AsUnknown();
    const int result =
        GetParam() == Kind::Source
            ? VorelFactory::CreateAudioSourceRenderer(mContext.Get(), kRate, mBuffered->AsBuffered(),
                                                      kAudioChannelType_Stereo, -1, 0.0, owner, nullptr)
            : VorelFactory::CreateAudioStreamRenderer(mContext.Get(), kRate, mStream->AsSource(), -1, 0.0,
                                                      owner, nullptr);
    EXPECT_EQ(result, kResultNotSupported);
    ASSERT_EQ(contracts.GetCount(), 1u);
    EXPECT_EQ(contracts.GetReports()[0].mCondition, "outGenerator != nullptr");
    EXPECT_EQ(contracts.GetReports()[0].mFile, "Src/AudioRender/Source/VorelFactorySources");
    EXPECT_FALSE(mContext.Concrete().FindSource(owner));
    // Only the test holds the source: no renderer was left holding it.
    EXPECT_EQ(GetParam() == Kind::Source ? mBuffered->GetRefCount() : mStream->GetRefCount(), 1);
}

TEST_P(SourceRenderersTest, EmptyContextIsReportedOrRaisesAtTheRegistry)
{
    ContractCapture contracts;
    // Ignores the factory's result, since both calls are expected to leave by exception. The
    // parameter is the owner, the only thing that differs between them.
    const auto create = [this](InterfaceRef<QelUnknown> inOwner)
    {
        InterfaceRef<IAudioGenerator> renderer;
        if (GetParam() == Kind::Source)
        {
            VorelFactory::CreateAudioSourceRenderer({}, kRate, mBuffered->AsBuffered(),
                                                    kAudioChannelType_Stereo, -1, 0.0, inOwner, &renderer);
        }
        else
        {
            VorelFactory::CreateAudioStreamRenderer({}, kRate, mStream->AsSource(), -1, 0.0, inOwner,
                                                    &renderer);
        }
    };
    EXPECT_THROW(create({}), NullInterfaceException);
    EXPECT_TRUE(contracts.HasSingle("inContext != NULL", "Src/AudioRender/AudioRenderContextClient", 52));
    // Needed for the count of zero below: the first call left a report, and the second must throw
    // before it reaches the check that reports.
    contracts.Clear();
    // With an owner the registry lookup comes first.
    EXPECT_THROW(create(SignalGenerator::Make(kAudioChannelType_Mono, kRate)->AsUnknown()),
                 NullInterfaceException);
    EXPECT_EQ(contracts.GetCount(), 0u);
}

// Covers both channel modes and both directions, with the prefetch path active, at starts wholly
// before the zero (-300 to -44), across it, at it and well inside the source.
TEST_P(SourceRenderersTest, RenderAllocatesNothing)
{
    // Pending prefetches run at every render.
    mContext.GetPrefetcher().mRanges = {TimeRange(Frames(0), Frames(512)),
                                        TimeRange(Frames(-64), Frames(64))};
    mContext.GetPrefetcher().mPrefetchPending = true;
    InterfaceRef<IAudioGenerator> all = Make(-1);
    InterfaceRef<IAudioGenerator> single = Make(1);
    AudioBuffer stereo;
    stereo.Init(2, kMaxFrames);
    AudioBuffer mono;
    mono.Init(1, kMaxFrames);
    // Started only after renderers and blocks exist, so their own allocations aren't counted.
    AllocationCounter allocations;
    for (int64_t start : {int64_t{-300}, int64_t{-10}, int64_t{0}, int64_t{1000}})
    {
        for (bool reverse : {false, true})
        {
            all->Render(Frames(start), stereo, reverse);
            single->Render(Frames(start), mono, reverse);
        }
    }
    // Has to stay ahead of the next check, because Reads builds a vector and would itself add to
    // the count.
    EXPECT_EQ(allocations.GetCount(), 0u);
    EXPECT_FALSE(Reads().empty());
}

// --- The source renderer alone ----------------------------------------------

class AudioSourceRendererTest : public ::testing::Test
{
protected:
    // Takes the context and source as arguments because the tests vary the realtime flag and pass
    // an empty source. It passes no owner, so no registered renderer has to be cleaned up.
    InterfaceRef<IAudioGenerator> Make(TestRenderContext& ioContext,
                                       InterfaceRef<IBufferedAudioSource> inSource, int inChannelIndex = -1)
    {
        InterfaceRef<IAudioGenerator> renderer;
        EXPECT_EQ(VorelFactory::CreateAudioSourceRenderer(ioContext.Get(), kRate, inSource,
                                                          kAudioChannelType_Stereo, inChannelIndex, 0.0, {},
                                                          &renderer),
                  kResultSuccess);
        return renderer;
    }

    InterfaceRef<SignalBufferedAudioSource> mSource = SignalBufferedAudioSource::Make(kRate);
};

TEST_F(AudioSourceRendererTest, WaitsForTheSourceOnlyOutsideRealtime)
{
    for (bool realtime : {true, false})
    {
        SCOPED_TRACE(realtime ? "realtime" : "offline");
        TestRenderContext context({.mMaxFrames = kMaxFrames, .mIsRealtime = realtime});
        mSource->ClearCalls();
        AudioBuffer block;
        block.Init(2, 16);
        // The renderer is a temporary that is released at the end of this statement. The checks
        // below need only the source, which keeps the record of the read.
        Make(context, mSource->AsBuffered())->Render(Frames(0), block, false);
        ASSERT_EQ(mSource->GetReadCount(), 1);
        EXPECT_EQ(mSource->GetReadCalls()[0].mWait, !realtime);
    }
}

// A prefetch range is shifted by the preview offset, cut off at the source's zero and turned into
// a frame count. Timeline 24000 to 60000 with an offset of 48000 becomes -24000 to 12000, so 12000
// frames are requested from time zero.
TEST_F(AudioSourceRendererTest, PrefetchShiftsClampsAndCountsFrames)
{
    TestRenderContext context({.mMaxFrames = kMaxFrames});
    InterfaceRef<IAudioGenerator> renderer = Make(context, mSource->AsBuffered());
    // The source starts one second into the timeline.
    InterfaceRef<IOffsetablePreview>(renderer)->OffsetPreview(Frames(48000));
    struct Case
    {
        TimeRange mRange;
        bool mPrefetches;
        TickTime mStart;
        // Unsigned, so a range that ends before it starts must be dropped before the conversion;
        // its negative length would otherwise wrap to a huge count. A range of one tick comes to
        // zero whole frames and is dropped as well.
        uint32_t mNumFrames;
        const char* mName;
    };
    const Case cases[] = {
        {TimeRange(Frames(72000), Frames(96000)), true, Frames(24000), 24000, "inside the source"},
        {TimeRange(Frames(24000), Frames(60000)), true, kTime_Zero, 12000, "across the source's zero"},
        {TimeRange(Frames(0), Frames(48000)), false, {}, 0, "ending at the source's zero"},
        {TimeRange(Frames(0), Frames(1000)), false, {}, 0, "before the source"},
        {TimeRange(Frames(96000), Frames(72000)), false, {}, 0, "ending before it starts"},
        {TimeRange(Frames(48000), Frames(48000) + TickTime::FromTicks(1)), false, {}, 0, "under one frame"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // The flag must not change which frames are requested, so both values share the same
        // expectations.
        for (bool synchronous : {false, true})
        {
            mSource->ClearCalls();
            renderer->Prefetch(c.mRange, synchronous);
            ASSERT_EQ(mSource->GetPrefetchCount(), c.mPrefetches ? 1 : 0);
            if (c.mPrefetches)
            {
                EXPECT_EQ(mSource->GetPrefetchCalls()[0].mStart, c.mStart);
                EXPECT_EQ(mSource->GetPrefetchCalls()[0].mNumFrames, c.mNumFrames);
            }
        }
    }
}

TEST_F(AudioSourceRendererTest, PendingPrefetchesRunBeforeTheRead)
{
    TestRenderContext context({.mMaxFrames = kMaxFrames});
    InterfaceRef<IAudioGenerator> renderer = Make(context, mSource->AsBuffered());
    Prefetcher& prefetcher = context.GetPrefetcher();
    prefetcher.mRanges = {TimeRange(Frames(100), Frames(600)), TimeRange(Frames(-50), Frames(50)),
                          TimeRange(Frames(-50), Frames(-10))};
    AudioBuffer block;
    block.Init(2, 32);

    // The ranges are already set but not marked pending, so this render must leave them alone.
    renderer->Render(Frames(0), block, false);
    EXPECT_EQ(mSource->GetPrefetchCount(), 0);

    prefetcher.mPrefetchPending = true;
    // Rendering twice shows that a render doesn't use up the pending flag: the second one requests
    // the same ranges again.
    for (int render = 1; render <= 2; ++render)
    {
        SCOPED_TRACE(render);
        mSource->ClearCalls();
        renderer->Render(Frames(0), block, false);
        // The range before the source's zero prefetches nothing.
        ASSERT_EQ(mSource->GetPrefetchCount(), 2);
        // Requests follow the order of the list. The first range passes unchanged as 600 - 100 =
        // 500 frames, while the second, -50 to 50, is cut to the 50 frames from zero.
        EXPECT_EQ(mSource->GetPrefetchCalls()[0].mStart, Frames(100));
        EXPECT_EQ(mSource->GetPrefetchCalls()[0].mNumFrames, 500u);
        EXPECT_EQ(mSource->GetPrefetchCalls()[1].mStart, kTime_Zero);
        EXPECT_EQ(mSource->GetPrefetchCalls()[1].mNumFrames, 50u);
        EXPECT_EQ(mSource->GetReadCount(), 1);
    }
}

// A renderer can be created with an empty source. Rendering must then cope without one, while a
// prefetch that would actually reach the source raises.
TEST_F(AudioSourceRendererTest, WithoutASource)
{
    TestRenderContext context({.mMaxFrames = kMaxFrames});
    InterfaceRef<IAudioGenerator> all = Make(context, {});
    InterfaceRef<IAudioGenerator> single = Make(context, {}, 0);

    // All channels: the block is left as it was, but for a head of silence,
    // which zeroes it whole.
    AudioBuffer stereo;
    stereo.Init(2, 20);
    for (int64_t start : {int64_t{3}, int64_t{-5}})
    {
        SCOPED_TRACE(start);
        Mark(stereo);
        all->Render(Frames(start), stereo, false);
        for (unsigned int i = 0; i < 20; ++i)
        {
            ASSERT_EQ(stereo.GetChannel(1)[i], start < 0 ? 0.0f : kMarker);
        }
    }

    // One channel: silence, never what another renderer left in the shared
    // scratch buffer.
    Mark(context.Concrete().GetStackBuffer(2, 0, 0)->GetBuffer());
    AudioBuffer mono;
    mono.Init(1, 20);
    // Both the scratch buffer and the block now hold the marker, so a zero can only come from the
    // render itself.
    Mark(mono);
    single->Render(Frames(10), mono, false);
    for (unsigned int i = 0; i < 20; ++i)
    {
        ASSERT_EQ(mono.GetChannel(0)[i], 0.0f);
    }
    EXPECT_TRUE(mono.IsSilent());

    // The preview offset is zero here, so the range reaches the source as it stands, and the empty
    // reference throws when it is used.
    EXPECT_THROW(all->Prefetch(TimeRange(Frames(0), Frames(100)), true), NullInterfaceException);
    // Before the source's zero there is nothing to prefetch, source or not.
    EXPECT_NO_THROW(all->Prefetch(TimeRange(Frames(-100), Frames(0)), true));
    // The layout comes from the factory argument, as there is no source to ask.
    EXPECT_EQ(InterfaceRef<IAudioGeneratorPrivate>(all)->GetChannelType(), kAudioChannelType_Stereo);
}

} // namespace
} // namespace VL
