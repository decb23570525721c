#include "Host/Source/RateConverter.h"

#include <cmath>

#include <gtest/gtest.h>

namespace VL::Host
{
namespace
{

TEST(RateConverterTest, ChoosesTheExactRaisersWhereTheRatesAllow)
{
    using Method = RateConverter::Method;
    struct Case
    {
        double mFrom;
        double mTo;
        Method mMethod;
    };
    const Case cases[] = {{48000, 48000, Method::kNone},      {24000, 48000, Method::kExact1To2},
                          {22050, 44100, Method::kExact1To2}, {32000, 48000, Method::kExact2To3},
                          {44100, 48000, Method::kSinc},      {96000, 48000, Method::kSinc},
                          {48000, 24000, Method::kSinc}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mFrom << " to " << c.mTo);
        EXPECT_EQ(RateConverter::Choose(c.mFrom, c.mTo), c.mMethod);
    }
}

// Every converter keeps the length in time, puts output frame 0 on input
// frame 0 and passes a low tone at its level.
TEST(RateConverterTest, KeepsLengthAlignmentAndLevel)
{
    struct Case
    {
        double mFrom;
        double mTo;
        double mTolerance; // of the tone against its ideal, after the filter's gain
    };
    for (const Case& c : {Case{24000, 48000, 0.02}, Case{32000, 48000, 0.02}, Case{44100, 48000, 0.01},
                          Case{96000, 48000, 0.01}})
    {
        SCOPED_TRACE(testing::Message() << c.mFrom << " to " << c.mTo);
        const std::size_t frames = static_cast<std::size_t>(c.mFrom); // one second
        Kit::PlanarAudio input(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i)
        {
            input[0][i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 200.0 * i / c.mFrom));
            input[1][i] = -input[0][i];
        }
        const Kit::PlanarAudio output = RateConverter::Convert(input, c.mFrom, c.mTo);
        ASSERT_EQ(output.size(), 2u);
        EXPECT_EQ(output[0].size(), static_cast<std::size_t>(c.mTo));
        double worst = 0.0;
        for (std::size_t i = 1000; i < output[0].size() - 1000; ++i)
        {
            const double ideal = 0.5 * std::sin(2.0 * M_PI * 200.0 * i / c.mTo);
            worst = std::max(worst, std::fabs(output[0][i] / 0.989 - ideal));
            ASSERT_EQ(output[1][i], -output[0][i]);
        }
        EXPECT_LT(worst, c.mTolerance);
    }
    EXPECT_EQ(RateConverter::Convert({{0.25f, 0.5f}}, 48000, 48000), (Kit::PlanarAudio{{0.25f, 0.5f}}));
}

} // namespace
} // namespace VL::Host
