#include "Host/Meter/TrackMeter.h"

#include <cmath>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Meter/MeterTap.h"
#include "Support/TestRenderContext.h"
#include "VorelFactory.h"

namespace VL::Host
{
namespace
{

TEST(TrackMeterTest, PeakAndRmsOverAllChannelsAndBlocks)
{
    InterfaceRef<TrackMeter> meter = Kit::MakeRef<TrackMeter>();
    EXPECT_EQ(meter->GetRms(), 0.0);
    meter->Begin(kTime_Zero);
    AudioBuffer block;
    block.Init(2, 4);
    const float left[] = {0.5f, -0.5f, 0.5f, -0.5f};
    const float right[] = {0.0f, 0.0f, -0.75f, 0.0f};
    std::copy_n(left, 4, block.GetChannel(0));
    std::copy_n(right, 4, block.GetChannel(1));
    meter->Meter(block);
    block.Zero();
    block.SetSilent();
    meter->Meter(block); // silence still counts as samples
    EXPECT_EQ(meter->GetPeak(), 0.75f);
    EXPECT_EQ(meter->GetSampleCount(), 16u);
    EXPECT_DOUBLE_EQ(meter->GetRms(), std::sqrt((4 * 0.25 + 0.5625) / 16.0));

    meter->Begin(kTime_Zero); // starts over
    EXPECT_EQ(meter->GetPeak(), 0.0f);
    EXPECT_EQ(meter->GetSampleCount(), 0u);
}

// The engine meters only realtime top-level playback; the tap meters the
// same blocks through a filter in an offline render.
TEST(TrackMeterTest, OfflineRenderMetersThroughTheTap)
{
    const FrameRate rate(48000.0);
    VL::Test::TestRenderContext context({.mIsRealtime = false});
    InterfaceRef<TrackMeter> engineMeter = Kit::MakeRef<TrackMeter>();
    InterfaceRef<IAudioProcessor> meterRenderer;
    ASSERT_EQ(VorelFactory::CreateAudioMeterRenderer(
                  context.Get(), rate, InterfaceRef<IAudioMeterSetter>(engineMeter.Get()), &meterRenderer),
              kResultSuccess);

    InterfaceRef<TrackMeter> tapMeter = Kit::MakeRef<TrackMeter>();
    InterfaceRef<IAudioProcessor> tap;
    ASSERT_EQ(VorelFactory::CreateAudioFilterRenderer(
                  context.Get(), rate,
                  InterfaceRef<IAudioFilter>(
                      Kit::MakeRef<MeterTap>(InterfaceRef<IAudioMeterSetter>(tapMeter.Get())).Get()),
                  {}, &tap),
              kResultSuccess);

    AudioBuffer block;
    block.Init(1, 8);
    for (unsigned int i = 0; i < 8; ++i)
    {
        block.GetChannel(0)[i] = i == 3 ? -0.25f : 0.125f;
    }
    meterRenderer->Process(block);
    tap->Process(block);
    EXPECT_FALSE(engineMeter->HasBegun());
    EXPECT_EQ(engineMeter->GetSampleCount(), 0u);
    EXPECT_TRUE(tapMeter->HasBegun());
    EXPECT_EQ(tapMeter->GetPeak(), 0.25f);
    EXPECT_EQ(tapMeter->GetSampleCount(), 8u);
    EXPECT_EQ(block.GetChannel(0)[3], -0.25f); // passed unchanged
}

} // namespace
} // namespace VL::Host
