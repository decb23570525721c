#include "Host/Meter/TrackMeter.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Host/Meter/MeterTap.h"
#include "Support/TestRenderContext.h"
#include "VorelFactory.h"

namespace VL::Host
{
namespace
{

// One stereo block of inLeft.size() frames into inMeter, through ioBlock.
void Feed(TrackMeter& inMeter, AudioBuffer& ioBlock, const std::vector<float>& inLeft,
          const std::vector<float>& inRight)
{
    ioBlock.SetNumFrames(static_cast<unsigned int>(inLeft.size()));
    std::copy(inLeft.begin(), inLeft.end(), ioBlock.GetChannel(0));
    std::copy(inRight.begin(), inRight.end(), ioBlock.GetChannel(1));
    ioBlock.ClearSilent();
    inMeter.Meter(ioBlock);
}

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

// A render's levels: only the frames [3, 9) of those metered after Restart,
// the window's edges inside blocks, its end moved earlier once (as a render
// whose range was cut short does) and a silent block inside it.
TEST(TrackMeterTest, RestartMeasuresOnlyTheWindowsFrames)
{
    InterfaceRef<TrackMeter> meter = Kit::MakeRef<TrackMeter>();
    AudioBuffer block;
    block.Init(2, 4);
    auto feed = [&](const std::vector<float>& inLeft, const std::vector<float>& inRight)
    { Feed(*meter, block, inLeft, inRight); };
    feed({0.9f}, {0.9f}); // before Restart: forgotten
    meter->Restart(3, 12);
    feed({2.0f, 2.0f, -2.0f, 0.5f}, {0.0f, 0.0f, 0.0f, -0.25f}); // frame 3 only
    block.Zero();
    block.SetSilent();
    block.SetNumFrames(2);
    meter->Meter(block); // frames 4-5
    meter->SetLast(9);
    feed({1.5f, 0.0f, 0.25f, 4.0f}, {-1.25f, 0.0f, 0.0f, 4.0f}); // frames 6-8; 9 is past the end
    EXPECT_EQ(meter->GetPeak(), 1.5f);
    EXPECT_EQ(meter->GetSampleCount(), 12u);
    EXPECT_EQ(meter->GetOverFullScale(), 2u);
    const double squares = 0.25 + 0.0625 + 2.25 + 1.5625 + 0.0625;
    EXPECT_EQ(meter->GetSumOfSquares(), squares);
    EXPECT_DOUBLE_EQ(meter->GetRms(), std::sqrt(squares / 12.0));
}

// The envelope for a track's picture: 10 frames from the third metered on
// over 4 columns (frame f in column f x 4 / 10), blocks across column
// borders, both channels in one lane; a silent block leaves zeros, frames
// past the 10 are left out, Begin leaves it be.
TEST(TrackMeterTest, EnvelopeKeepsMinAndMaxPerColumn)
{
    InterfaceRef<TrackMeter> meter = Kit::MakeRef<TrackMeter>();
    meter->KeepEnvelope(4, 10, 2);
    meter->Begin(kTime_Zero);
    AudioBuffer block;
    block.Init(2, 4);
    auto feed = [&](const std::vector<float>& inLeft, const std::vector<float>& inRight)
    { Feed(*meter, block, inLeft, inRight); };
    feed({0.9f, -0.9f}, {0.0f, 0.0f});             // before the envelope's first frame
    meter->Begin(kTime_Zero);                      // does not move it
    feed({0.1f, 0.2f, 0.3f}, {-0.1f, 0.0f, 0.0f}); // frames 0-2: column 0
    block.Zero();
    block.SetSilent();
    block.SetNumFrames(2);
    meter->Meter(block);                                        // frames 3-4: column 1
    feed({0.5f, -0.6f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, -0.9f}); // frames 5-8: 2, 2, 2, 3
    feed({0.4f, 1.0f}, {0.0f, -1.0f});                          // frame 9: 3; frame 10 past the end
    EXPECT_EQ(meter->GetEnvelope(), (std::vector<float>{-0.1f, 0.3f, 0.0f, 0.0f, -0.6f, 0.5f, -0.9f, 0.4f}));
    EXPECT_EQ(meter->GetPeak(), 1.0f); // the levels still see everything

    meter->KeepEnvelope(4, 10); // starts over
    EXPECT_EQ(meter->GetEnvelope(), std::vector<float>(8, 0.0f));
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
