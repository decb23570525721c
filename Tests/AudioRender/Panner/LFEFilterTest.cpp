#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "AudioRender/Panner/LFEFilter.h"

namespace VL
{
namespace
{

constexpr double kRate = 48000.0;

// Steady-state peak of the filtered sine, over the last half second of two.
float FilteredPeak(LFEFilter& ioFilter, double inFrequency, float inLevel)
{
    const unsigned int frames = 2 * static_cast<unsigned int>(kRate);
    std::vector<float> input(frames);
    std::vector<float> output(frames);
    for (unsigned int n = 0; n < frames; ++n)
    {
        input[n] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * inFrequency * n / kRate));
    }
    ioFilter.ProcessMono(input.data(), inLevel, output.data(), frames);
    float peak = 0.0f;
    for (unsigned int n = frames * 3 / 4; n < frames; ++n)
    {
        peak = std::max(peak, std::fabs(output[n]));
    }
    return peak;
}

TEST(LFEFilterTest, PassesTwentyHertzAndAttenuatesOneKilohertz)
{
    LFEFilter low(kRate);
    const float pass = FilteredPeak(low, 20.0, 1.0f);
    EXPECT_NEAR(pass, 1.0f, 0.002f);

    LFEFilter high(kRate);
    const float stop = FilteredPeak(high, 1000.0, 1.0f);
    const double attenuation = 20.0 * std::log10(static_cast<double>(stop));
    std::printf("LFE low-pass at 48 kHz: 20 Hz gain %.5f, 1 kHz attenuation %.2f dB\n", pass, attenuation);
    EXPECT_LT(attenuation, -35.0);

    // The level scales the filtered feed.
    LFEFilter scaled(kRate);
    EXPECT_NEAR(FilteredPeak(scaled, 20.0, 0.5f), pass * 0.5f, 1e-5f);
}

TEST(LFEFilterTest, UnityAtDirectCurrentAndFreshCopiesShareCoefficients)
{
    LFEFilter filter(44100.0);
    // The normalisation: b0 x 4 / (1 - a1 + a2) is the DC gain; the float
    // coefficients hold it to about 2e-4 (the denominator is near 2.4e-4).
    const double dc = 4.0 * filter.GetB0() / (1.0 - filter.GetA1() + filter.GetA2());
    EXPECT_NEAR(dc, 1.0, 1e-3);

    const std::vector<float> ones(16, 1.0f);
    std::vector<float> out(16);
    filter.ProcessStereo(ones.data(), ones.data(), 0.25f, 0.5f, 1.0f, out.data(), 16);
    EXPECT_FALSE(filter.IsAtRest());
    const LFEFilter copy = LFEFilter::FreshCopy(filter);
    EXPECT_TRUE(copy.IsAtRest());
    EXPECT_EQ(copy.GetA2(), filter.GetA2());
    EXPECT_EQ(copy.GetA1(), filter.GetA1());
    EXPECT_EQ(copy.GetB0(), filter.GetB0());
    // First output: b0 x feed (feed = 0.25 + 0.5).
    EXPECT_EQ(out[0], (0.0f * 2.0f + 0.75f + 0.0f) * filter.GetB0());
}

} // namespace
} // namespace VL
