#include "Host/Effect/BiquadFilter.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBuffer/AudioBuffer.h"
#include "Support/AllocationCounter.h"
#include "Support/FilterInBlocks.h"

namespace VL::Host
{
namespace
{

constexpr double kRate = 48000.0;

// The steady-state gain at inFrequency: a sine through the filter, measured
// after the transient has died away.
double MeasureGain(BiquadFilter& ioFilter, double inFrequency)
{
    ioFilter.Initialize(4096, FrameRate(kRate));
    AudioBuffer block;
    block.Init(1, 4096);
    double peak = 0.0;
    for (int b = 0; b < 8; ++b)
    {
        for (unsigned int i = 0; i < 4096; ++i)
        {
            block.GetChannel(0)[i] =
                static_cast<float>(std::sin(2.0 * std::numbers::pi * inFrequency * (b * 4096 + i) / kRate));
        }
        ioFilter.Process(block);
        if (b >= 6)
        {
            for (unsigned int i = 0; i < 4096; ++i)
            {
                peak = std::max(peak, static_cast<double>(std::fabs(block.GetChannel(0)[i])));
            }
        }
    }
    return peak;
}

double Db(double inGain)
{
    return 20.0 * std::log10(inGain);
}

TEST(BiquadFilterTest, ResponsesAtTheirCornerAndFarFromIt)
{
    struct Case
    {
        BiquadType mType;
        float mGainDb;
        double mProbe;
        double mExpectedDb;
    };
    // A Q of 1/sqrt(2) is -3 dB at the corner; peaking gives its gain there.
    const Case cases[] = {
        {BiquadType::kLowPass, 0.0f, 1000.0, -3.01},   {BiquadType::kLowPass, 0.0f, 50.0, 0.0},
        {BiquadType::kLowPass, 0.0f, 10000.0, -40.0},  {BiquadType::kHighPass, 0.0f, 1000.0, -3.01},
        {BiquadType::kHighPass, 0.0f, 100.0, -40.0},   {BiquadType::kPeaking, 6.0f, 1000.0, 6.0},
        {BiquadType::kPeaking, -12.0f, 1000.0, -12.0}, {BiquadType::kPeaking, 6.0f, 20.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mType) << " at " << c.mProbe);
        InterfaceRef<BiquadFilter> filter =
            Kit::MakeRef<BiquadFilter>(c.mType, 1000.0f, 0.70710678f, c.mGainDb);
        // Within 0.1 dB; a decade into the stop band, at least the 40 dB of a
        // second-order slope (the design falls faster toward Nyquist).
        const double measured = Db(MeasureGain(*filter, c.mProbe));
        if (c.mExpectedDb <= -40.0)
        {
            EXPECT_LE(measured, c.mExpectedDb + 0.5);
            EXPECT_GE(measured, c.mExpectedDb - 6.0);
        }
        else
        {
            EXPECT_NEAR(measured, c.mExpectedDb, 0.1);
        }
    }
}

TEST(BiquadFilterTest, UnusableSettingsPassTheSignalUnchanged)
{
    for (const float frequency : {0.0f, 24000.0f, 30000.0f, -5.0f})
    {
        SCOPED_TRACE(frequency);
        InterfaceRef<BiquadFilter> filter = Kit::MakeRef<BiquadFilter>(BiquadType::kLowPass, frequency, 0.7f);
        filter->Initialize(8, FrameRate(kRate));
        AudioBuffer block;
        block.Init(2, 8);
        for (unsigned int i = 0; i < 8; ++i)
        {
            block.GetChannel(0)[i] = 0.1f * i;
            block.GetChannel(1)[i] = -0.3f;
        }
        filter->Process(block);
        for (unsigned int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(block.GetChannel(0)[i], 0.1f * i);
            EXPECT_EQ(block.GetChannel(1)[i], -0.3f);
        }
    }
}

TEST(BiquadFilterTest, ChannelsKeepTheirOwnStateAndCloneStartsFresh)
{
    InterfaceRef<BiquadFilter> filter = Kit::MakeRef<BiquadFilter>(BiquadType::kLowPass, 500.0f, 0.7f);
    filter->Initialize(64, FrameRate(kRate));
    AudioBuffer block;
    block.Init(2, 64);
    block.Zero();
    block.GetChannel(0)[0] = 1.0f; // an impulse on channel 0 only
    filter->Process(block);
    for (unsigned int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(block.GetChannel(1)[i], 0.0f);
    }
    const float tail = block.GetChannel(0)[63];
    EXPECT_NE(tail, 0.0f);

    // The clone has the settings, not the ringing of the original.
    InterfaceRef<IAudioFilter> clone = filter->Clone();
    EXPECT_EQ(clone->GetParameter(BiquadFilter::kFrequency), 500.0f);
    clone->Initialize(64, FrameRate(kRate));
    block.Zero();
    clone->Process(block);
    EXPECT_EQ(block.GetChannel(0)[0], 0.0f);

    // A new frequency takes effect at the next block, without allocating.
    filter->SetParameter(BiquadFilter::kFrequency, 5000.0f);
    block.Zero();
    VL::Test::AllocationCounter allocations;
    filter->Process(block);
    EXPECT_EQ(allocations.GetCount(), 0u);
}

// A NaN or an infinity in a block spoils that block from its frame on; the
// next block is what a fresh filter makes of it, on every kind of filter,
// without allocating.
TEST(BiquadFilterTest, ABlockThatIsNotFiniteSpoilsOnlyItself)
{
    for (const BiquadType type : {BiquadType::kLowPass, BiquadType::kHighPass, BiquadType::kPeaking})
    {
        for (const float poison :
             {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity()})
        {
            SCOPED_TRACE(std::to_string(static_cast<int>(type)) + " " + std::to_string(poison));
            InterfaceRef<BiquadFilter> filter = Kit::MakeRef<BiquadFilter>(type, 800.0f, 0.7f, 6.0f);
            InterfaceRef<BiquadFilter> fresh = Kit::MakeRef<BiquadFilter>(type, 800.0f, 0.7f, 6.0f);
            filter->Initialize(64, FrameRate(kRate));
            fresh->Initialize(64, FrameRate(kRate));
            AudioBuffer block;
            block.Init(2, 64);
            AudioBuffer expected;
            expected.Init(2, 64);
            auto fill = [](AudioBuffer& ioBlock)
            {
                for (unsigned int c = 0; c < 2; ++c)
                {
                    for (unsigned int i = 0; i < 64; ++i)
                    {
                        ioBlock.GetChannel(c)[i] = 0.5f * std::sin(0.3f * static_cast<float>(i + 7 * c));
                    }
                }
            };
            fill(block);
            block.GetChannel(0)[20] = poison;
            filter->Process(block);
            EXPECT_TRUE(std::isfinite(block.GetChannel(0)[19]));
            EXPECT_TRUE(std::isfinite(block.GetChannel(1)[63]));

            fill(block);
            fill(expected);
            fresh->Process(expected);
            VL::Test::AllocationCounter allocations;
            filter->Process(block);
            EXPECT_EQ(allocations.GetCount(), 0u);
            for (unsigned int i = 0; i < 64; ++i)
            {
                ASSERT_EQ(block.GetChannel(0)[i], expected.GetChannel(0)[i]) << i;
            }
        }
    }
}

// A filter with a loud past and a fresh one, fed the same noise from then
// on, give the same samples from GetSettleFrames on: segments of a render
// start their graphs that long before their joints. One that passes the
// signal unchanged needs no time.
TEST(BiquadFilterTest, DifferentPastsMeetWithinTheSettleTime)
{
    struct Case
    {
        BiquadType mType;
        float mFrequency;
        float mQ;
        float mGainDb;
    };
    for (const Case& c :
         {Case{BiquadType::kLowPass, 2000.0f, 0.7071f, 0.0f}, Case{BiquadType::kLowPass, 1800.0f, 2.0f, 0.0f},
          Case{BiquadType::kHighPass, 700.0f, 0.7071f, 0.0f},
          Case{BiquadType::kHighPass, 80.0f, 0.7071f, 0.0f},
          Case{BiquadType::kHighPass, 120.0f, 0.5001f, 0.0f}, Case{BiquadType::kHighPass, 60.0f, 0.3f, 0.0f},
          Case{BiquadType::kPeaking, 1200.0f, 4.0f, 9.0f}})
    {
        SCOPED_TRACE(c.mFrequency);
        BiquadFilter fresh(c.mType, c.mFrequency, c.mQ, c.mGainDb);
        BiquadFilter loud(c.mType, c.mFrequency, c.mQ, c.mGainDb);
        const auto settle = static_cast<std::size_t>(fresh.GetSettleFrames(FrameRate(kRate)));
        EXPECT_GT(settle, 0u);
        uint32_t seed = 12345;
        auto noise = [&](float inAmplitude)
        {
            seed = seed * 1664525u + 1013904223u;
            return inAmplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        };
        std::vector<std::vector<float>> past(1, std::vector<float>(3000));
        for (float& sample : past[0])
        {
            sample = noise(8.0f);
        }
        fresh.Initialize(256, FrameRate(kRate));
        loud.Initialize(256, FrameRate(kRate));
        VL::Test::FilterInBlocks(loud, past, 256);
        std::vector<std::vector<float>> input(1, std::vector<float>(settle + 4096));
        for (float& sample : input[0])
        {
            sample = noise(0.5f);
        }
        const auto a = VL::Test::FilterInBlocks(fresh, input, 256);
        const auto b = VL::Test::FilterInBlocks(loud, input, 256);
        EXPECT_NE(a[0][0], b[0][0]);
        for (std::size_t i = settle; i < input[0].size(); ++i)
        {
            ASSERT_EQ(a[0][i], b[0][i]) << "frame " << i;
        }
    }
    EXPECT_EQ(BiquadFilter(BiquadType::kLowPass, 30000.0f, 0.7f).GetSettleFrames(FrameRate(kRate)), 0);
}

} // namespace
} // namespace VL::Host
