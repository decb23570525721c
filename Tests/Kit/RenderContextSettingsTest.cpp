/*
 * Checks how a RenderContextSettings value turns into a render context, and how unusable values
 * are refused. The first test builds an offline context, then changes the same settings object and
 * builds a realtime one, so whatever is not reassigned carries over. The second test walks a table
 * of bad values and expects std::invalid_argument with the offending field's name in its text.
 */
#include "Kit/RenderContextSettings.h"

#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "AudioRender/Context/AudioRenderContext.h"

namespace VL::Kit
{
namespace
{

TEST(RenderContextSettingsTest, NamedFieldsReachTheContextAndTheRestHasDefaults)
{
    RenderContextSettings settings;
    settings.mSampleRate = FrameRate(44100.0);
    settings.mMaxFrames = 512;
    InterfaceRef<IAudioRenderContext> context;
    ASSERT_EQ(CreateRenderContext(settings, &context), kResultSuccess);
    const InterfaceRef<AudioRenderContext> inner(context);
    EXPECT_EQ(inner->GetMaxFrames(), 512u);
    EXPECT_FALSE(context->GetIsRealtime());
    EXPECT_FALSE(context->GetRecordEnabled());
    // 256 frames at 48 kHz is 235.2 at 44.1 kHz.
    EXPECT_EQ(inner->GetUpdateInterval(), 235u);
    EXPECT_TRUE(context->GetName() == Qel::ImmutableString("Vorel"));
    context->EndConstruction();

    // Declared before live, so it is destroyed after the context that was given its address.
    Prefetcher prefetcher;
    settings.mIsRealtime = true;
    // An interval set here is taken as it stands: 64 stays 64 at 44.1 kHz, where scaling it from
    // 48 kHz like the default would give 58.
    settings.mUpdateInterval = 64;
    settings.mRecordEnabled = true;
    settings.mRecordStart = TickTime::FromSeconds(1.0);
    settings.mRecordEnd = TickTime::FromSeconds(2.0);
    settings.mPrefetcher = &prefetcher;
    settings.mName = "playback";
    InterfaceRef<IAudioRenderContext> live;
    ASSERT_EQ(CreateRenderContext(settings, &live), kResultSuccess);
    EXPECT_TRUE(live->GetIsRealtime());
    const InterfaceRef<AudioRenderContext> liveInner(live);
    EXPECT_EQ(liveInner->GetUpdateInterval(), 64u);
    EXPECT_TRUE(live->GetRecordEnabled());
    EXPECT_EQ(live->GetRecordStart(), TickTime::FromSeconds(1.0));
    EXPECT_EQ(live->GetRecordEnd(), TickTime::FromSeconds(2.0));
    EXPECT_EQ(liveInner->GetPrefetcher(), &prefetcher);
    EXPECT_TRUE(live->GetName() == Qel::ImmutableString("playback"));
    live->EndConstruction();
}

TEST(RenderContextSettingsTest, AMissingRateOrBlockNamesTheField)
{
    struct Case
    {
        double mRate;
        unsigned int mMaxFrames;
        const char* mField;
    };
    // Each row spoils one field and keeps the other usable, so the name in the text can only come
    // from the spoiled one.
    for (const Case& c :
         {Case{0.0, 1024, "mSampleRate"}, Case{-48000.0, 1024, "mSampleRate"},
          Case{std::numeric_limits<double>::infinity(), 1024, "mSampleRate"}, Case{48000.0, 0, "mMaxFrames"}})
    {
        RenderContextSettings settings;
        settings.mSampleRate = FrameRate(c.mRate);
        settings.mMaxFrames = c.mMaxFrames;
        InterfaceRef<IAudioRenderContext> context;
        try
        {
            CreateRenderContext(settings, &context);
            // ADD_FAILURE records the failure without returning, so the remaining rows still run.
            ADD_FAILURE() << "accepted " << c.mField;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.mField), std::string::npos) << e.what();
        }
        EXPECT_FALSE(context);
    }
}

} // namespace
} // namespace VL::Kit
