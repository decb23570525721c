#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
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

// The recurrence in its written order, with the history carried from one
// block to the next: one long block and the same samples cut into uneven
// blocks give the same bits.
TEST(LFEFilterTest, FollowsTheRecurrenceAcrossBlockBoundaries)
{
    constexpr unsigned int kFrames = 97;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    for (unsigned int n = 0; n < kFrames; ++n)
    {
        left[n] = sample(random);
        right[n] = sample(random);
    }
    const float wl = 0.8090170f;
    const float wr = 0.5877853f;
    const float level = 0.7f;

    LFEFilter whole(kRate);
    std::vector<float> expected(kFrames);
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    for (unsigned int n = 0; n < kFrames; ++n)
    {
        const float s = left[n] * wl + right[n] * wr;
        const float y = ((x1 * 2.0f + s) + x2) * whole.GetB0() + y1 * whole.GetA1() - whole.GetA2() * y2;
        expected[n] = y * level;
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = s;
    }

    std::vector<float> once(kFrames);
    whole.ProcessStereo(left.data(), right.data(), wl, wr, level, once.data(), kFrames);
    LFEFilter pieces(kRate);
    std::vector<float> cut(kFrames);
    unsigned int start = 0;
    for (unsigned int length : {1u, 4u, 31u, 0u, 61u})
    {
        pieces.ProcessStereo(left.data() + start, right.data() + start, wl, wr, level, cut.data() + start,
                             length);
        start += length;
    }
    ASSERT_EQ(start, kFrames);
    for (unsigned int n = 0; n < kFrames; ++n)
    {
        ASSERT_EQ(std::bit_cast<uint32_t>(once[n]), std::bit_cast<uint32_t>(expected[n])) << n;
        ASSERT_EQ(std::bit_cast<uint32_t>(cut[n]), std::bit_cast<uint32_t>(expected[n])) << n;
    }

    // The mono feed is the same recurrence on the input itself.
    LFEFilter mono(kRate);
    LFEFilter monoPieces(kRate);
    std::vector<float> monoOnce(kFrames);
    std::vector<float> monoCut(kFrames);
    mono.ProcessMono(left.data(), level, monoOnce.data(), kFrames);
    monoPieces.ProcessMono(left.data(), level, monoCut.data(), 40);
    monoPieces.ProcessMono(left.data() + 40, level, monoCut.data() + 40, kFrames - 40);
    for (unsigned int n = 0; n < kFrames; ++n)
    {
        ASSERT_EQ(std::bit_cast<uint32_t>(monoOnce[n]), std::bit_cast<uint32_t>(monoCut[n])) << n;
    }
    EXPECT_EQ(monoOnce[0], (0.0f * 2.0f + left[0] + 0.0f) * mono.GetB0() * level);
}

} // namespace
} // namespace VL
