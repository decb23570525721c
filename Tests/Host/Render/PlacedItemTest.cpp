/*
 * Checks how a PlacedItem turns start and end times that may fall between frames into a
 * whole-frame span, and that it answers for the generator it wraps. Both tests wrap a silent
 * stereo renderer, set a span with SetPlacement and read it back through the getters, so no audio
 * is rendered.
 */
#include "Host/Render/PlacedItem.h"

#include <gtest/gtest.h>

#include "VorelFactory.h"

namespace VL::Host
{
namespace
{

const FrameRate kRate(48000.0);

// The check is an EXPECT because an ASSERT returns without a value and so can't stand in a
// function that returns one.
InterfaceRef<PlacedItem> MakeItem()
{
    InterfaceRef<IAudioGenerator> silence;
    EXPECT_EQ(VorelFactory::CreateSilentRenderer(kAudioChannelType_Stereo, &silence), kResultSuccess);
    return Kit::MakeRef<PlacedItem>(silence);
}

// Placed on frame boundaries as the engine's own items are: times aligned
// down, the end recomputed from whole frames, a span that cannot be counted
// in 32 bits marked as 0xFFFFFFFF frames.
TEST(PlacedItemTest, PlacementFollowsFrameBoundaries)
{
    const TickTime frame = TickTime(1, kRate);
    struct Case
    {
        const char* mLabel;
        TickTime mStart;
        TickTime mEnd;
        unsigned int mFrames;
        TickTime mExpectedStart;
        TickTime mExpectedEnd;
    };
    const Case cases[] = {
        {"whole frames", TickTime(10, kRate), TickTime(110, kRate), 100, TickTime(10, kRate),
         TickTime(110, kRate)},
        {"between frames", TickTime(10, kRate) + TickTime::FromTicks(3), TickTime(20, kRate) + frame * 0.5,
         10, TickTime(10, kRate), TickTime(20, kRate)},
        {"empty", TickTime(5, kRate), TickTime(5, kRate), 0, TickTime(5, kRate), TickTime(5, kRate)},
        {"backwards", TickTime(50, kRate), TickTime(40, kRate), 0xFFFFFFFFu, TickTime(50, kRate),
         TickTime(40, kRate)},
        {"too long", kTime_Zero, TickTime(0x100000000ll, kRate), 0xFFFFFFFFu, kTime_Zero,
         TickTime(0x100000000ll, kRate)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        InterfaceRef<PlacedItem> item = MakeItem();
        // The origin goes in one tick after the start and must come out on the start's frame: in
        // "between frames", frame 10 plus 4 ticks aligns down to frame 10.
        item->SetPlacement(c.mStart, c.mEnd, c.mStart + TickTime::FromTicks(1), kRate);
        EXPECT_EQ(item->GetStart(), c.mExpectedStart);
        EXPECT_EQ(item->GetEnd(), c.mExpectedEnd);
        EXPECT_EQ(item->GetOrigin(), c.mExpectedStart);
        EXPECT_EQ(item->GetNumFrames(), c.mFrames);
    }
}

// The clone is read through the general item interface, and its 96 - 48 = 48 frames show that the
// span went with it.
TEST(PlacedItemTest, PassesTheGeneratorThroughAndClonesWithItsPlacement)
{
    InterfaceRef<PlacedItem> item = MakeItem();
    item->SetPlacement(TickTime(48, kRate), TickTime(96, kRate), kTime_Zero, kRate);
    EXPECT_EQ(item->GetChannelType(), kAudioChannelType_Stereo);
    EXPECT_FALSE(item->IsStateful());
    InterfaceRef<IAudioTrackRenderableItem> clone(item->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetStart(), TickTime(48, kRate));
    EXPECT_EQ(clone->GetNumFrames(), 48u);
}

} // namespace
} // namespace VL::Host
