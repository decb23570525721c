#include "Host/Meter/TruePeakMeter.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Src/SimdKernel.h"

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
            // Faded in and out: a tone that starts or stops at full level
            // overshoots there, as any band-limited one does.
            const std::size_t edge = std::min(i, tone.size() - 1 - i);
            const double fade =
                edge < 4800 ? 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(edge) / 4800.0) : 1.0;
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

// A short burst at a quarter of the rate, its samples 45 degrees off the
// crests (3 dB under them), reads the same at the start of a programme, in
// its middle and as its last frames: after the end, as before the start,
// the signal is silence, and the crests near it are heard.
TEST(TruePeakMeterTest, BurstReadsAlikeAtTheStartMiddleAndEnd)
{
    constexpr std::size_t kLength = 4800;
    for (const unsigned int burst : {4u, 16u})
    {
        float expected = 0.0f;
        for (const std::size_t at : {std::size_t{0}, kLength / 2, kLength - burst})
        {
            SCOPED_TRACE(testing::Message() << burst << " frames at " << at);
            std::vector<float> signal(kLength, 0.0f);
            for (unsigned int i = 0; i < burst; ++i)
            {
                signal[at + i] = static_cast<float>(0.5 * std::sin(M_PI / 2.0 * i + M_PI / 4.0));
            }
            TruePeakMeter meter(1);
            const float* channels[] = {signal.data()};
            meter.Add(channels, static_cast<unsigned int>(signal.size()));
            if (at == 0)
            {
                expected = meter.GetPeak();
                EXPECT_GT(expected, 0.5f * static_cast<float>(std::sqrt(0.5)) * 1.25f);
            }
            EXPECT_EQ(meter.GetPeak(), expected);
        }
    }
}

// Every value between samples summed the plain way, tap after tap, with no
// stretch passed over, zeros before the signal and after it (the taps run
// on until the last sample has left them): the meter's peak must be this to
// the bit.
float ReferencePeak(const TruePeakMeter& inMeter, const std::vector<float>& inSignal)
{
    constexpr unsigned int kTaps = TruePeakMeter::kTaps;
    float peak = 0.0f;
    for (std::size_t n = 0; n < inSignal.size() + kTaps - 1; ++n)
    {
        if (n < inSignal.size() && std::fabs(inSignal[n]) > peak)
        {
            peak = std::fabs(inSignal[n]);
        }
        for (unsigned int p = 1; p < TruePeakMeter::kPhases; ++p)
        {
            float y = 0.0f;
            for (unsigned int j = 0; j < kTaps; ++j)
            {
                const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(n + j) - (kTaps - 1);
                const bool inside = k >= 0 && static_cast<std::size_t>(k) < inSignal.size();
                y += inMeter.GetCoefficient(p, j) * (inside ? inSignal[static_cast<std::size_t>(k)] : 0.0f);
            }
            if (std::fabs(y) > peak)
            {
                peak = std::fabs(y);
            }
        }
    }
    return peak;
}

// Quiet stretches after a loud one are passed over; whatever the level
// does, in whatever blocks, on every kernel, the peak is the plain sum's. The signals are
// noise whose level wanders and jumps, so that stretches near the peak so
// far, under it and over it all occur; one also has a NaN, which is passed
// over as the sample peak passes it.
TEST(TruePeakMeterTest, PassingOverQuietStretchesKeepsThePeakExact)
{
    struct Case
    {
        const char* mName;
        double (*mLevel)(std::size_t inFrame);
        bool mNaN;
    };
    const Case cases[] = {
        {"loud first, then quieter",
         [](std::size_t i) { return i < 3000 ? 0.5 : 0.2 + 0.1 * std::sin(i * 0.001); }, false},
        {"rising", [](std::size_t i) { return 1e-3 * static_cast<double>(i % 20000); }, false},
        {"bursts", [](std::size_t i) { return (i / 700) % 5 == 3 ? 0.6 : 0.25; }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::vector<float> signal(20000);
        uint32_t state = 12345;
        for (std::size_t i = 0; i < signal.size(); ++i)
        {
            state = state * 1664525u + 1013904223u;
            const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            signal[i] = static_cast<float>(c.mLevel(i) * white);
        }
        if (c.mNaN)
        {
            signal[9001] = std::numeric_limits<float>::quiet_NaN();
        }
        for (const unsigned int block : {20000u, 1024u, 77u, 1u})
        {
            SCOPED_TRACE(block);
            TruePeakMeter meter(1);
            for (std::size_t i = 0; i < signal.size(); i += block)
            {
                const float* channels[] = {signal.data() + i};
                meter.Add(channels,
                          static_cast<unsigned int>(std::min<std::size_t>(block, signal.size() - i)));
            }
            EXPECT_EQ(meter.GetPeak(), ReferencePeak(meter, signal));
        }
    }
}

} // namespace
} // namespace VL::Host
