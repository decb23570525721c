#include "Host/Meter/LoudnessMeter.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace VL::Host
{
namespace
{

// A 1 kHz tone at -20 dBFS in both channels of a stereo programme reads
// about -20 LUFS (the K-weighting lifts 1 kHz by as much as the scale's
// offset takes away) and has a true peak of about -20 dBTP.
TEST(LoudnessMeterTest, ReferenceToneReadsItsLevel)
{
    LoudnessMeter meter(2, 48000.0);
    EXPECT_FALSE(meter.GetIntegratedLufs());
    EXPECT_FALSE(meter.GetTruePeakDb());
    std::vector<float> tone(48000 * 4);
    for (std::size_t i = 0; i < tone.size(); ++i)
    {
        tone[i] = 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    }
    const float* channels[] = {tone.data(), tone.data()};
    meter.Add(channels, static_cast<unsigned int>(tone.size()));
    ASSERT_TRUE(meter.GetIntegratedLufs());
    EXPECT_NEAR(*meter.GetIntegratedLufs(), -20.0, 0.1);
    ASSERT_TRUE(meter.GetTruePeakDb());
    EXPECT_NEAR(*meter.GetTruePeakDb(), -20.0, 0.1);

    // Silence has no loudness.
    LoudnessMeter silent(1, 48000.0);
    std::vector<float> zeros(48000, 0.0f);
    const float* mono[] = {zeros.data()};
    silent.Add(mono, 48000);
    EXPECT_FALSE(silent.GetIntegratedLufs());
    EXPECT_FALSE(silent.GetTruePeakDb());
}

} // namespace
} // namespace VL::Host
