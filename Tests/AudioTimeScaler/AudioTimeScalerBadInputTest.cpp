#include <limits>

#include <gtest/gtest.h>

#include "AudioTimeScaler/AudioTimeScaler.h"
#include "Support/ContractCapture.h"
#include "Support/MarkedBuffers.h"
#include "Vorel.h"

namespace VL
{
namespace
{

using AudioTimeScalerBadInputTest = VL::Test::ContractCaptureTest;

// Set-ups whose sizes no int arithmetic holds fail instead of overflowing.
TEST_F(AudioTimeScalerBadInputTest, InitRefusesSizesBeyondItsArithmetic)
{
    struct Case
    {
        const char* mName;
        double mRatio;
        double mPitch;
        unsigned int mFFTSize;
    };
    const Case cases[] = {
        {"FFT size 2^31", 1.0, 1.0, 1u << 31},
        {"FFT size 2^30", 1.0, 1.0, 1u << 30},
        {"synthesis size past 2^31", 10.0, 1e-8, 1u << 24},
        {"NaN ratio", std::numeric_limits<double>::quiet_NaN(), 1.0, 2048},
        {"NaN pitch", 1.0, std::numeric_limits<double>::quiet_NaN(), 2048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
        EXPECT_EQ(scaler->Init(c.mRatio, FrameRate(48000.0), 1, c.mPitch, c.mFFTSize, 1),
                  kResultNotSupported);
        EXPECT_EQ(scaler->GetRatio(), 0.0);
        EXPECT_EQ(scaler->GetInputFrameCount(1024), 0u);
    }
}

// A sample rate that is not positive and finite would make NaN phase steps:
// Init fails, and a later Init with a usable rate succeeds.
TEST_F(AudioTimeScalerBadInputTest, InitRefusesRatesThatAreNotPositiveAndFinite)
{
    const double rates[] = {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (const double rate : rates)
    {
        SCOPED_TRACE(rate);
        InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
        EXPECT_EQ(scaler->Init(1.5, FrameRate(rate), 2, 1.0, 2048, 1), kResultNotSupported);
        EXPECT_EQ(scaler->GetRatio(), 0.0);
        EXPECT_EQ(scaler->GetInputFrameCount(1024), 0u);
        EXPECT_EQ(scaler->Init(1.5, FrameRate(48000.0), 2, 1.0, 2048, 1), kResultSuccess);
    }
    EXPECT_EQ(mContracts.GetCount(), 0u);
}

// A zero ratio is silent mode; asking it for no frames gives the least request.
TEST_F(AudioTimeScalerBadInputTest, SilentModeAtZeroRatioAsksForOneFrame)
{
    InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
    EXPECT_EQ(scaler->Init(0.0, FrameRate(48000.0), 1, 1.0, 2048, 1), kResultSuccess);
    EXPECT_EQ(scaler->GetInputFrameCount(0), 1u);
    EXPECT_EQ(scaler->GetInputFrameCount(64), 2048u);
}

// Counts whose requests pass 2^32 saturate instead of wrapping to small ones.
TEST_F(AudioTimeScalerBadInputTest, HugeCountsSaturate)
{
    constexpr unsigned int kHuge = 4294967295u;
    for (double ratio : {0.5, 2.0})
    {
        SCOPED_TRACE(ratio);
        InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
        ASSERT_EQ(scaler->Init(ratio, FrameRate(48000.0), 1, 1.0, 2048, 1), kResultSuccess);
        // About 2^32 / r input frames (saturated below 2^32) and 2^32 x r output frames.
        const unsigned int input = ratio > 1.0 ? 2140000000u : 4290000000u;
        const unsigned int output = ratio > 1.0 ? 4290000000u : 2140000000u;
        EXPECT_GT(scaler->GetMaxInputFrameCount(kHuge), input);
        EXPECT_GT(scaler->GetInputFrameCount(kHuge), input) << "the first request";
        EXPECT_GT(scaler->GetInputFrameCount(kHuge), input);
        EXPECT_GT(scaler->GetOutputFrameCount(kHuge), output);
    }
}

// Buffers short of the call's channels or frames: one report, nothing read or
// written, and Process returns 0.
TEST_F(AudioTimeScalerBadInputTest, ProcessRefusesBuffersShortOfTheCall)
{
    using Case = VL::Test::ShortBufferCase;
    const Case cases[] = {
        {"input short of channels", 1, 40000, 2, 4096},
        {"output short of channels", 2, 40000, 1, 4096},
        {"input short of frames", 2, 1000, 2, 4096},
        {"output short of frames", 2, 40000, 2, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        mContracts.Clear();
        InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
        ASSERT_EQ(scaler->Init(0.5, FrameRate(48000.0), 2, 1.0, 2048, 1), kResultSuccess);
        const unsigned int request = scaler->GetInputFrameCount(4096);
        VL::Test::MarkedBuffers buffers(c);
        auto& [input, output] = buffers;
        EXPECT_EQ(scaler->Process(input, output, request, 4096), 0u);
        ASSERT_EQ(mContracts.GetCount(), 1u);
        EXPECT_EQ(mContracts.GetReports()[0].mCondition, "buffersFit");
        EXPECT_EQ(output.GetChannel(0)[0], VL::Test::MarkedBuffers::kMarker);
    }
}

} // namespace
} // namespace VL
