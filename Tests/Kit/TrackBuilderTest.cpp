/*
 * Checks that TrackBuilder sorts placed clips, fills the time around them with silent items and
 * refuses placements that a track cannot play. The fixture makes clip items in one offline render
 * context; the tests pass them to Add and look at the list from Build. The main test also hands
 * that list to a clip track and renders blocks from it, so placement is checked as data and as
 * sound. There, the renderers are created before EndConstruction and rendered after it.
 */
#include "Kit/TrackBuilder.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Kit/IdentityTimeTransform.h"
#include "Kit/MemoryAudioSource.h"
#include "Kit/Owner.h"
#include "Support/TestRenderContext.h"
#include "VorelFactory.h"

namespace VL::Kit
{
namespace
{

const FrameRate kRate(48000.0);

// Counts time in whole frames at kRate, so Frame(4800) is 0.1 seconds.
TickTime Frame(long long inFrame)
{
    return TickTime(inFrame, kRate);
}

class TrackBuilderTest : public ::testing::Test
{
protected:
    // A clip item over a constant mono signal of inFrames frames.
    InterfaceRef<IAudioGenerator> Clip(float inLevel, std::size_t inFrames)
    {
        // One inner vector makes one channel. The reference takes its own count, so the temporary
        // from MakePlanar may end with this statement.
        InterfaceRef<IBufferedAudioSource> audio(
            MemoryAudioSource::MakePlanar({std::vector<float>(inFrames, inLevel)}, kRate).Get());
        InterfaceRef<IAudioGenerator> source;
        InterfaceRef<IAudioGenerator> item;
        // The levels nest like the generators: the source is made in the inner one, and the item
        // that reads from it in the outer one, once the inner has been closed.
        mContext.Get()->BeginLevel();
        mContext.Get()->BeginLevel();
        VorelFactory::CreateAudioSourceRenderer(mContext.Get(), kRate, audio, kAudioChannelType_Mono, -1, 0.0,
                                                {}, &source);
        mContext.Get()->EndLevel();
        VorelFactory::CreateRealtimeAudioClipTrackItemRenderer(
            mContext.Get(), kRate, source, {}, 1.0, kRate, IdentityTimeTransform::Make(), kTime_Zero, &item);
        mContext.Get()->EndLevel();
        return item;
    }

    // As a fixture member the context outlives the items that a test body holds in local
    // variables.
    VL::Test::TestRenderContext mContext{{.mIsRealtime = false}};
};

// Laid end to end, silence around, every time in exactly one item.
void ExpectContiguous(const std::vector<InterfaceRef<IAudioTrackRenderableItem>>& inItems)
{
    // Guards front() and back(), which are undefined on an empty list. A failed assertion leaves
    // only this helper, so the callers assert the size themselves.
    ASSERT_GE(inItems.size(), 2u);
    EXPECT_TRUE(IsSilentAudioTrackRenderableItem(inItems.front()));
    EXPECT_TRUE(IsSilentAudioTrackRenderableItem(inItems.back()));
    for (std::size_t i = 1; i < inItems.size(); ++i)
    {
        EXPECT_EQ(inItems[i - 1]->GetEnd(), inItems[i]->GetStart()) << "item " << i;
    }
}

TEST_F(TrackBuilderTest, SortsPlacesAndFillsGapsAndBothEnds)
{
    TrackBuilder track(kRate);
    // Given out of order; the second starts where the first ends, the third
    // after a gap; its origin lies before its start.
    const InterfaceRef<IAudioGenerator> late = Clip(0.25f, 4800);
    const InterfaceRef<IAudioGenerator> first = Clip(1.0f, 4800);
    const InterfaceRef<IAudioGenerator> second = Clip(0.5f, 4800);
    // The item starts 1000 frames after its origin and ends 3000 after it, within the 4800 frames
    // that the clip holds.
    track.Add(late, Frame(20000), Frame(22000), Frame(19000));
    track.Add(first, Frame(1000), Frame(2000));
    track.Add(second, Frame(2000), Frame(3000));
    const auto items = track.Build();
    ExpectContiguous(items);
    ASSERT_EQ(items.size(), 6u); // silence, first, second, gap, late, silence
    // Add took the clip as an IAudioGenerator, but the list holds IAudioTrackRenderableItem, and
    // the two pointers into one object may differ. Converting first makes the addresses
    // comparable.
    EXPECT_EQ(items[1].Get(), InterfaceRef<IAudioTrackRenderableItem>(first).Get());
    EXPECT_EQ(items[2].Get(), InterfaceRef<IAudioTrackRenderableItem>(second).Get());
    EXPECT_TRUE(IsSilentAudioTrackRenderableItem(items[3]));
    EXPECT_EQ(items[4]->GetOrigin(), Frame(19000));
    // The length is end minus start, 22000 - 20000; the earlier origin does not lengthen it.
    EXPECT_EQ(items[4]->GetNumFrames(), 2000u);
    // The ends reach far beyond the clips, before time 0 as well.
    EXPECT_LT(items.front()->GetStart(), TickTime::FromSeconds(-3600.0));
    EXPECT_GT(items.back()->GetEnd(), TickTime::FromSeconds(3600.0));

    // The clip track takes the list and plays each clip in its place.
    InterfaceRef<IAudioPanProcessor> panner;
    VorelFactory::CreateAudioPanProcessorRenderer(mContext.Get(), kRate, kPanProcessorType_NoneMono, {},
                                                  &panner);
    InterfaceRef<IAudioGenerator> clipTrack;
    ASSERT_EQ(VorelFactory::CreateAudioClipTrackRenderer(mContext.Get(), kRate, items, Owner::Make(),
                                                         ObjectPtr<AtomicValue>(new AtomicValue(0)), {},
                                                         panner, kAudioChannelType_Mono, &clipTrack),
              kResultSuccess);
    // Called once, after the clips and the track have all been created and before the first
    // render.
    mContext.Get()->EndConstruction();
    AudioBuffer block;
    block.Init(1, 1024);
    struct Case
    {
        long long mFrame;
        float mLevel;
    };
    // The rows sit on both sides of each boundary. An end is exclusive: frame 1999 still plays the
    // first clip at 1.0, and frame 2000 already belongs to the second at 0.5.
    for (const Case& c :
         {Case{999, 0.0f}, Case{1000, 1.0f}, Case{1999, 1.0f}, Case{2000, 0.5f}, Case{2999, 0.5f},
          Case{3000, 0.0f}, Case{19999, 0.0f}, Case{20000, 0.25f}, Case{21999, 0.25f}, Case{22000, 0.0f}})
    {
        clipTrack->Render(Frame(c.mFrame), block, false);
        // Only the first sample is compared, because a block of 1024 frames can run on into the
        // next item, as the one from frame 1999 does.
        EXPECT_EQ(block.GetChannel(0)[0], c.mLevel) << "frame " << c.mFrame;
    }
}

TEST_F(TrackBuilderTest, WithoutItemsGivesTheTwoSilentItemsOfAnEmptyTrack)
{
    const auto items = TrackBuilder(kRate).Build();
    ASSERT_EQ(items.size(), 2u);
    // With two items the loop makes a single comparison: the first silence must end where the
    // second begins.
    ExpectContiguous(items);
}

TEST_F(TrackBuilderTest, RefusesWhatTheTrackCannotPlay)
{
    TrackBuilder track(kRate);
    InterfaceRef<IAudioGenerator> silence;
    VorelFactory::CreateSilentRenderer(kAudioChannelType_Mono, &silence); // no placement interface
    EXPECT_THROW(track.Add({}, Frame(0), Frame(10)), std::invalid_argument);
    EXPECT_THROW(track.Add(silence, Frame(0), Frame(10)), std::invalid_argument);
    // An item of no length is refused like one that ends before it starts.
    EXPECT_THROW(track.Add(Clip(1.0f, 10), Frame(10), Frame(10)), std::invalid_argument);
    EXPECT_THROW(track.Add(Clip(1.0f, 10), Frame(10), Frame(5)), std::invalid_argument);

    track.Add(Clip(1.0f, 100), Frame(0), Frame(100));
    // Frame 99 lies in both items, the smallest possible overlap. Both calls to Add stand outside
    // the try block, so they must succeed and the refusal has to come from Build.
    track.Add(Clip(1.0f, 100), Frame(99), Frame(200));
    try
    {
        track.Build();
        FAIL() << "overlapping items were accepted";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_NE(std::string(e.what()).find("one item at a time"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace VL::Kit
