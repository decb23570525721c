#include "Host/Meter/SampleLevels.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace VL::Host
{
namespace
{

// The vectorised sums give what the plain loops give: the peak exactly
// (NaN passed over as std::max passes it, an infinity kept), the squares to
// the last few bits, whatever the length against the partial sums' width.
TEST(SampleLevelsTest, AgreeWithThePlainLoops)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* mName;
        std::vector<float> mSamples;
        float mStart;
    };
    std::vector<float> ramp(1001);
    for (std::size_t i = 0; i < ramp.size(); ++i)
    {
        ramp[i] = std::sin(0.01f * static_cast<float>(i)) * (i % 3 == 0 ? -1.5f : 0.75f);
    }
    const Case cases[] = {
        {"empty", {}, 0.25f},
        {"shorter than the lanes", {-0.5f, 0.25f, -0.0f}, 0.0f},
        {"the start is the peak", {0.1f, -0.2f}, 0.9f},
        {"a ramp over full scale", ramp, 0.0f},
        {"NaN and minus zero", {kNaN, -0.0f, 0.5f, kNaN, -0.75f, 1.0f, -1.0f, 0.0f, kNaN}, 0.0f},
        {"an infinity", {0.5f, -kInfinity, 0.25f}, 0.0f},
        {"an infinity and NaN in vector lanes",
         {0.5f, 0.1f, kNaN, 0.2f, 0.3f, -kInfinity, 0.25f, kNaN, 0.4f, 0.6f},
         0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        float peak = c.mStart;
        double sum = 0.0;
        uint64_t over = 0;
        for (const float x : c.mSamples)
        {
            peak = std::max(peak, std::fabs(x));
            sum += static_cast<double>(x) * x;
            over += std::fabs(x) > 1.0f ? 1 : 0;
        }
        EXPECT_EQ(SampleLevels::Peak(c.mSamples.data(), c.mSamples.size(), c.mStart), peak);
        EXPECT_EQ(SampleLevels::OverFullScale(c.mSamples.data(), c.mSamples.size()), over);
        const double vectorised = SampleLevels::SumOfSquares(c.mSamples.data(), c.mSamples.size());
        // The three in one pass: the same bits as each on its own.
        const SampleLevels::Levels levels =
            SampleLevels::Measure(c.mSamples.data(), c.mSamples.size(), c.mStart);
        EXPECT_EQ(levels.mPeak, peak);
        EXPECT_EQ(levels.mOverFullScale, over);
        EXPECT_EQ(std::memcmp(&levels.mSumOfSquares, &vectorised, sizeof vectorised), 0);
        if (std::isfinite(sum) && !std::isnan(sum))
        {
            EXPECT_NEAR(vectorised, sum, 1e-12 * sum);
        }
        else
        {
            EXPECT_EQ(std::isnan(vectorised), std::isnan(sum));
        }
    }
}

} // namespace
} // namespace VL::Host
