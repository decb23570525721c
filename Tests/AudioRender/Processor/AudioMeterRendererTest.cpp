/*
 * Checks when the meter renderer reports to the host's meter setter. In an active meter, creation
 * calls Begin with the context's reference time, each Process hands over one block, and release of
 * the meter calls End. The tests keep their own reference to the recording setter outside the
 * scope that holds the meter, so the counts can still be read once the meter is gone. Offline and
 * nested contexts must leave the setter untouched from creation to release.
 */
#include <gtest/gtest.h>

#include "AudioRender/Processor/AudioMeterRenderer.h"
#include "Support/AllocationCounter.h"
#include "Support/RecordingMeterSetter.h"
#include "Support/TestRenderContext.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using Test::RecordingMeterSetter;
using Test::TestRenderContext;

const FrameRate kRate(48000.0);

TEST(AudioMeterRendererTest, ActiveOnlyInRealtimeTopLevelPlayback)
{
    // A context with a reference time of its own, which Begin receives.
    Prefetcher prefetcher;
    // 4800 frames at 48 kHz is 0.1 s. Being nonzero, it can't be confused with the kTime_Zero
    // arguments when Begin's time is checked.
    const TickTime reference(4800, kRate);
    InterfaceRef<IAudioRenderContext> context;
    ASSERT_EQ(VorelFactory::CreateAudioRenderContext(512, true, false, kTime_Zero, kTime_Zero, 256, reference,
                                                     &prefetcher, Qel::ImmutableString("meter"), false, false,
                                                     false, false, &context),
              kResultSuccess);
    const auto setter = RecordingMeterSetter::Make();
    {
        InterfaceRef<IAudioProcessor> meter;
        ASSERT_EQ(VorelFactory::CreateAudioMeterRenderer(context, kRate,
                                                         InterfaceRef<IAudioMeterSetter>(setter), &meter),
                  kResultSuccess);
        EXPECT_EQ(setter->GetBeginCount(), 1);
        EXPECT_EQ(setter->GetBeginTime(), reference);
        EXPECT_FALSE(meter->IsStateful());

        AudioBuffer buffer;
        buffer.Init(2, 6);
        buffer.GetChannel(0)[0] = 0.25f;
        // Makes room for the two Process calls below; growth of the recorder's own list would
        // otherwise count as an allocation.
        setter->ReserveBlocks(2);
        {
            // Only the host's setter may allocate; this one has its room.
            VL::Test::AllocationCounter allocations;
            meter->Process(buffer);
            // Zero also raises the silent flag, which the second recorded block must carry.
            buffer.Zero();
            meter->Process(buffer);
            EXPECT_EQ(allocations.GetCount(), 0u);
        }
        const auto blocks = setter->GetBlocks();
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].mNumFrames, 6u);
        EXPECT_EQ(blocks[0].mNumChannels, 2u);
        EXPECT_EQ(blocks[0].mFirstSample, 0.25f);
        EXPECT_TRUE(blocks[1].mIsSilent);
        // The buffer is handed over as it is.
        EXPECT_TRUE(buffer.IsSilent());

        // A clone never meters.
        InterfaceRef<IAudioProcessor> clone = meter->Clone(kRate, 512, 256);
        clone->Process(buffer);
        EXPECT_EQ(setter->GetBlocks().size(), 2u);
        EXPECT_FALSE(InterfaceRef<AudioMeterRenderer>(clone)->IsActive());
        // Releasing the clone must not end the metering: End is due when the original meter goes,
        // at the close of this scope.
        clone.Reset();
        EXPECT_EQ(setter->GetEndCount(), 0);
    }
    EXPECT_EQ(setter->GetEndCount(), 1);
}

TEST(AudioMeterRendererTest, InactiveOfflineAndNestedNeverCallsTheSetter)
{
    for (bool nested : {false, true})
    {
        SCOPED_TRACE(nested ? "nested realtime" : "offline");
        TestRenderContext context({.mIsRealtime = nested});
        if (nested)
        {
            // A realtime context alone would leave the meter active; the open iteration is what
            // makes it nested.
            context.Get()->BeginIteration();
        }
        const auto setter = RecordingMeterSetter::Make();
        {
            InterfaceRef<IAudioProcessor> meter;
            ASSERT_EQ(VorelFactory::CreateAudioMeterRenderer(context.Get(), kRate,
                                                             InterfaceRef<IAudioMeterSetter>(setter), &meter),
                      kResultSuccess);
            AudioBuffer buffer;
            buffer.Init(1, 4);
            meter->Process(buffer);
            // The setter is not even kept.
            EXPECT_EQ(setter->GetRefCount(), 1);
        }
        // Counted after the meter's release, so an End sent from its destruction would show up
        // too.
        EXPECT_EQ(setter->GetBeginCount(), 0);
        EXPECT_TRUE(setter->GetBlocks().empty());
        EXPECT_EQ(setter->GetEndCount(), 0);

        // An inactive meter accepts an empty setter.
        InterfaceRef<IAudioProcessor> empty;
        EXPECT_EQ(VorelFactory::CreateAudioMeterRenderer(context.Get(), kRate,
                                                         InterfaceRef<IAudioMeterSetter>(), &empty),
                  kResultSuccess);
    }
}

TEST(AudioMeterRendererTest, ActiveMeterWithoutSetterRaises)
{
    // The default context makes the meter active, so creation needs a setter to call; an empty one
    // raises rather than returning a result code.
    TestRenderContext context;
    InterfaceRef<IAudioProcessor> meter;
    EXPECT_THROW(VorelFactory::CreateAudioMeterRenderer(context.Get(), kRate,
                                                        InterfaceRef<IAudioMeterSetter>(), &meter),
                 NullInterfaceException);
}

} // namespace
} // namespace VL
