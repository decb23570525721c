#include "Host/Meter/TruePeakMeter.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace VL::Host
{
namespace
{

// Tones whose samples miss their crests read at the crest (within 0.05 dB),
// whichever blocks they come in; the sample peak is the floor.
TEST(TruePeakMeterTest, FindsThePeakBetweenSamples)
{
    struct Case
    {
        const char* mName;
        double mCyclesPerSample;
        double mPhase;
        double mSamplePeak; // of the samples alone
    };
    const Case cases[] = {
        {"a quarter of the rate, 45 degrees off", 0.25, M_PI / 4.0, std::sqrt(0.5)},
        {"a sixth of the rate, 30 degrees off", 1.0 / 6.0, M_PI / 6.0, std::cos(M_PI / 6.0)},
        {"low, on its crests", 0.001, 0.0, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::vector<float> tone(48000);
        for (std::size_t i = 0; i < tone.size(); ++i)
        {
            // Faded in: a tone that starts at full level overshoots where it
            // starts, as any band-limited one does.
            const double fade = i < 4800 ? 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / 4800.0) : 1.0;
            tone[i] =
                static_cast<float>(0.5 * fade * std::sin(2.0 * M_PI * c.mCyclesPerSample * i + c.mPhase));
        }
        for (const unsigned int block : {48000u, 1000u, 7u})
        {
            SCOPED_TRACE(block);
            TruePeakMeter meter(2);
            std::vector<float> silence(block, 0.0f);
            for (std::size_t i = 0; i < tone.size(); i += block)
            {
                const float* channels[] = {tone.data() + i, silence.data()};
                meter.Add(channels, static_cast<unsigned int>(std::min<std::size_t>(block, tone.size() - i)));
            }
            EXPECT_NEAR(20.0 * std::log10(meter.GetPeak() / 0.5), 0.0, 0.05);
            EXPECT_EQ(meter.GetPeak(1), 0.0f);
            EXPECT_GE(meter.GetPeak(), 0.5 * c.mSamplePeak - 1e-6);
        }
    }
}

} // namespace
} // namespace VL::Host
