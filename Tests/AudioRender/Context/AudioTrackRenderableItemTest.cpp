/*
 * Checks how a renderable item turns a start, an end and an origin given in ticks into positions
 * on frame boundaries and a frame count, and how the silent item builds on that. Times are rounded
 * down to a frame, and the length is taken from the aligned start and end. The silent item adds a
 * minimum length of one frame, renders zeros, can be cloned, and is recognised by a helper that
 * also accepts an empty reference.
 */
#include <limits>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioRender/Context/AudioTrackRenderableItemMixin.h"
#include "AudioRender/Context/SilentAudioTrackRenderableItem.h"
#include "AudioRender/IAudioGenerator.h"
#include "ObjectModel.h"
#include "Vorel.h"

namespace VL
{
namespace
{

const FrameRate kRate = kFrameRate_Audio48000;
// Ticks in one frame at kRate. The placement table is written in multiples of it, so that offsets
// of a few ticks stand out as positions between frames.
const int64_t kTicksPerFrame = TickTime::kTicksPerSecond / 48000;

// An item that is not the silent one.
class OtherItem : public Detail::RefCountedObject<OtherItem, AudioTrackRenderableItemMixin>
{
public:
    static constexpr InterfaceID kIID{
        0xE669B85C, 0x7EB2, 0x45AD, {0xAC, 0xDC, 0x76, 0xFE, 0x13, 0xB7, 0x00, 0x02}};
};

TEST(AudioTrackRenderableItemTest, PlacementAlignsAndAgreesWithTheLength)
{
    struct Case
    {
        const char* mName;
        int64_t mStart;
        int64_t mEnd;
        int64_t mOrigin;
        int64_t mExpectedStart;
        int64_t mExpectedEnd;
        int64_t mExpectedOrigin;
        unsigned int mExpectedFrames;
    };
    const int64_t f = kTicksPerFrame;
    // Rounding goes toward negative infinity, not toward zero: -20 frames less one tick becomes
    // -21, so the length up to -5 is 16. The length is unsigned and saturates. An end 40 frames
    // before the start gives 4294967295, and so does a span of 4294967296 frames, whose end is
    // nevertheless kept in full.
    const Case cases[] = {
        {"on frames", 10 * f, 110 * f, 4 * f, 10 * f, 110 * f, 4 * f, 100},
        {"between frames", 10 * f + 3, 110 * f + f - 1, 4 * f + 1, 10 * f, 110 * f, 4 * f, 100},
        {"negative times", -20 * f - 1, -5 * f, -f, -21 * f, -5 * f, -f, 16},
        {"empty", 7 * f, 7 * f, 0, 7 * f, 7 * f, 0, 0},
        {"end before start", 50 * f, 10 * f + 5, 0, 50 * f, 10 * f, 0, 4294967295u},
        {"longest", 0, 4294967295 * f, 0, 0, 4294967295 * f, 0, 4294967295u},
        {"too long", 0, 4294967296 * f + 7, 0, 0, 4294967296 * f, 0, 4294967295u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        InterfaceRef<IAudioTrackRenderableItem> item(new OtherItem());
        // An item that has not been placed has no frames, so SetPlacement must run before the
        // length means anything.
        EXPECT_EQ(item->GetNumFrames(), 0u);
        item->SetPlacement(TickTime::FromTicks(c.mStart), TickTime::FromTicks(c.mEnd),
                           TickTime::FromTicks(c.mOrigin), kRate);
        EXPECT_EQ(item->GetStart().GetTicks(), c.mExpectedStart);
        EXPECT_EQ(item->GetEnd().GetTicks(), c.mExpectedEnd);
        EXPECT_EQ(item->GetOrigin().GetTicks(), c.mExpectedOrigin);
        EXPECT_EQ(item->GetNumFrames(), c.mExpectedFrames);
    }
}

TEST(AudioTrackRenderableItemTest, StartEndAndLengthAgreeAtEveryRate)
{
    // Includes a rate that does not divide the tick rate, where frame times
    // are rounded.
    for (const FrameRate rate : {kRate, FrameRate(44100.0), FrameRate(44099.0)})
    {
        SCOPED_TRACE(rate.GetValue());
        InterfaceRef<IAudioTrackRenderableItem> item(new OtherItem());
        // The extra 11 and 9 ticks are less than a frame and must be dropped, leaving frames 3 and
        // 1003 and a length of 1000.
        item->SetPlacement(TickTime::FromTicks(TickTime(3, rate).GetTicks() + 11),
                           TickTime::FromTicks(TickTime(1003, rate).GetTicks() + 9), kTime_Zero, rate);
        EXPECT_EQ(item->GetStart(), TickTime(3, rate));
        TickTime end = item->GetStart();
        // The end is compared with start plus length, not with TickTime(1003, rate). Where frame
        // times are rounded, the two ways of reaching the end need not give the same tick.
        end.AddFrames(item->GetNumFrames(), rate);
        EXPECT_EQ(item->GetEnd(), end);
    }
}

TEST(AudioTrackRenderableItemTest, SilentItemIsAtLeastOneFrameAndRendersSilence)
{
    const TickTime at(480, kRate);
    // Start and end are equal, so the plain length would be 0. The silent item reports 1 frame,
    // while its end still equals its start, so length and end do not agree in this one case.
    const InterfaceRef<IAudioTrackRenderableItem> empty = CreateSilentAudioTrackRenderableItem(at, at, kRate);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetNumFrames(), 1u);
    EXPECT_EQ(empty->GetStart(), at);
    EXPECT_EQ(empty->GetEnd(), at);
    EXPECT_EQ(empty->GetOrigin(), at);

    const InterfaceRef<IAudioTrackRenderableItem> gap =
        CreateSilentAudioTrackRenderableItem(TickTime(100, kRate), TickTime(300, kRate), kRate);
    EXPECT_EQ(gap->GetNumFrames(), 200u);
    // The factory takes no origin; the item uses its start as the origin.
    EXPECT_EQ(gap->GetOrigin(), TickTime(100, kRate));

    const InterfaceRef<IAudioGenerator> generator(gap);
    ASSERT_TRUE(generator);
    EXPECT_FALSE(generator->IsStateful());
    AudioBuffer buffer;
    buffer.Init(2, 64);
    // A nonzero sample in the last frame of the last channel shows that rendering covers the whole
    // buffer. Both the silence flag and the sample itself are checked afterwards, since either
    // could be right alone.
    buffer.GetChannel(1)[63] = 0.5f;
    generator->Render(kTime_Zero, buffer, false);
    EXPECT_TRUE(buffer.IsSilent());
    EXPECT_EQ(buffer.GetChannel(1)[63], 0.0f);

    const InterfaceRef<IAudioGenerator> clone = generator->Clone();
    const InterfaceRef<IAudioTrackRenderableItem> clonedItem(clone);
    ASSERT_TRUE(clonedItem);
    // The clone must be a separate object with the same placement, and it must still be recognised
    // as silent.
    EXPECT_NE(clone.Get(), generator.Get());
    EXPECT_EQ(clonedItem->GetStart(), gap->GetStart());
    EXPECT_EQ(clonedItem->GetEnd(), gap->GetEnd());
    EXPECT_EQ(clonedItem->GetOrigin(), gap->GetOrigin());
    EXPECT_EQ(clonedItem->GetNumFrames(), 200u);
    EXPECT_TRUE(IsSilentAudioTrackRenderableItem(clonedItem));
}

TEST(AudioTrackRenderableItemTest, SilentItemRecognitionAndQueryInterface)
{
    const InterfaceRef<IAudioTrackRenderableItem> silent =
        CreateSilentAudioTrackRenderableItem(kTime_Zero, TickTime(10, kRate), kRate);
    EXPECT_TRUE(IsSilentAudioTrackRenderableItem(silent));
    EXPECT_FALSE(IsSilentAudioTrackRenderableItem(InterfaceRef<IAudioTrackRenderableItem>(new OtherItem())));
    // An empty reference is a valid question and is answered with false, so callers need no null
    // check first.
    EXPECT_FALSE(IsSilentAudioTrackRenderableItem(InterfaceRef<IAudioTrackRenderableItem>()));

    // The generator is the object; the item interface is the mixin.
    const InterfaceRef<SilentAudioTrackRenderableItem> object(silent);
    ASSERT_TRUE(object);
    EXPECT_EQ(InterfaceRef<IAudioGenerator>(silent).Get(), static_cast<IAudioGenerator*>(object.Get()));
    EXPECT_EQ(silent.Get(), static_cast<IAudioTrackRenderableItem*>(object.Get()));
    // QelUnknown is reached by way of IAudioGenerator, because the object inherits it along more
    // than one path and a direct cast would be ambiguous. That path gives the object its identity.
    EXPECT_EQ(InterfaceRef<QelUnknown>(silent).Get(),
              static_cast<QelUnknown*>(static_cast<IAudioGenerator*>(object.Get())));
    EXPECT_FALSE(InterfaceRef<IAudioGeneratorPrivate>(silent));
}

} // namespace
} // namespace VL
