/*
 * Checks which conversion method is chosen for a pair of rates and how faithful the converted
 * audio is. The first test compares the choice against a table. The second converts about a second
 * of a 200 Hz tone and measures it against the same sine computed directly at the output rate, so
 * errors in level, timing and length all show. It asks Choose for the method again to know which
 * gain to expect.
 */
#include "Host/Source/RateConverter.h"

#include <cmath>

#include <gtest/gtest.h>

namespace VL::Host
{
namespace
{

using Converter = RateConverter::Converter;

TEST(RateConverterTest, ChoosesTheConverterAndTheEngineMethodTheRatesAllow)
{
    using Method = RateConverter::Method;
    struct Case
    {
        double mFrom;
        double mTo;
        Method mEngine;
    };
    // The exact methods depend on the ratio and not on the rates themselves, as both 24000 to
    // 48000 and 22050 to 44100 are 1 to 2. Going down, 128000 to 8000 (16 to 1) still takes one
    // sinc step, while 192000 to 8000 (24 to 1) takes two.
    const Case cases[] = {{48000, 48000, Method::kNone},         {24000, 48000, Method::kExact1To2},
                          {22050, 44100, Method::kExact1To2},    {32000, 48000, Method::kExact2To3},
                          {44100, 48000, Method::kSinc},         {96000, 48000, Method::kSinc},
                          {48000, 24000, Method::kSinc},         {128000, 8000, Method::kSinc},
                          {192000, 8000, Method::kSincTwoSteps}, {8000, 384000, Method::kSincTwoSteps}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mFrom << " to " << c.mTo);
        EXPECT_EQ(RateConverter::Choose(c.mFrom, c.mTo, Converter::kEngine), c.mEngine);
        EXPECT_EQ(RateConverter::Choose(c.mFrom, c.mTo, Converter::kSoxr),
                  c.mFrom == c.mTo ? Method::kNone : Method::kSoxr);
    }
}

// Every converter keeps the length in time, puts output frame 0 on input
// frame 0 and passes a low tone at its level, over the whole range of rates.
TEST(RateConverterTest, KeepsLengthAlignmentAndLevel)
{
    struct Case
    {
        double mFrom;
        double mTo;
        Converter mConverter;
        double mTolerance; // of the tone against its ideal, after the filter's gain
    };
    const Case cases[] = {{24000, 48000, Converter::kEngine, 0.02}, {32000, 48000, Converter::kEngine, 0.02},
                          {44100, 48000, Converter::kEngine, 0.01}, {96000, 48000, Converter::kEngine, 0.01},
                          {192000, 8000, Converter::kEngine, 0.01}, {8000, 384000, Converter::kEngine, 0.01},
                          {44100, 48000, Converter::kSoxr, 1e-5},   {24000, 48000, Converter::kSoxr, 1e-5},
                          {192000, 8000, Converter::kSoxr, 1e-5},   {8000, 384000, Converter::kSoxr, 1e-5},
                          {384000, 8000, Converter::kSoxr, 1e-5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.mFrom << " to " << c.mTo << " through " << RateConverter::GetName(c.mConverter));
        // The 7 extra frames make the length uneven, which tests the rounding up: 44107 frames at
        // 44100 Hz become 48007.6 at 48000 Hz, so 48008 are expected.
        const std::size_t frames = static_cast<std::size_t>(c.mFrom) + 7; // about one second
        Kit::PlanarAudio input(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i)
        {
            input[0][i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 200.0 * i / c.mFrom));
            // The negated copy shows whether both channels are treated alike, as the outputs must
            // be exact opposites.
            input[1][i] = -input[0][i];
        }
        const Kit::PlanarAudio output = RateConverter::Convert(input, c.mFrom, c.mTo, c.mConverter);
        ASSERT_EQ(output.size(), 2u);
        EXPECT_EQ(output[0].size(), static_cast<std::size_t>(std::ceil(frames * c.mTo / c.mFrom)));
        // The engine's exact raisers pass the band at 0.989.
        const RateConverter::Method method = RateConverter::Choose(c.mFrom, c.mTo, c.mConverter);
        const double gain =
            method == RateConverter::Method::kExact1To2 || method == RateConverter::Method::kExact2To3 ? 0.989
                                                                                                       : 1.0;
        double worst = 0.0;
        // Leaves out 25 ms at each end, 1200 frames at 48000 Hz, where the filter reaches beyond
        // the input and the tone is not yet steady.
        const std::size_t margin = static_cast<std::size_t>(c.mTo / 40);
        for (std::size_t i = margin; i < output[0].size() - margin; ++i)
        {
            // Counts from output frame 0, so a shift shows up as an error. One frame at 48000 Hz
            // is worth up to 0.013, more than the 0.01 allowed for the sinc cases.
            const double ideal = 0.5 * std::sin(2.0 * M_PI * 200.0 * i / c.mTo);
            worst = std::max(worst, std::fabs(output[0][i] / gain - ideal));
            ASSERT_EQ(output[1][i], -output[0][i]);
        }
        EXPECT_LT(worst, c.mTolerance);
    }
    for (const Converter converter : {Converter::kSoxr, Converter::kEngine})
    {
        // With equal rates the samples must come back bit for bit, whichever converter is named.
        EXPECT_EQ(RateConverter::Convert({{0.25f, 0.5f}}, 48000, 48000, converter),
                  (Kit::PlanarAudio{{0.25f, 0.5f}}));
    }
}

} // namespace
} // namespace VL::Host
