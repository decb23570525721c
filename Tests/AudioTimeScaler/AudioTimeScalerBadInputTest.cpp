#include <cmath>
#include <limits>
#include <vector>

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

float Tone(unsigned int inChannel, long long inFrame)
{
    const double t = static_cast<double>(inFrame);
    return static_cast<float>((0.3 + 0.2 * std::sin(t * 0.0004)) * std::sin(t * 0.043 * (inChannel + 1)));
}

// Output of a stereo scaler over Tone with inBad at input frame inFrame of
// channel inChannel, in blocks of 1024 frames, channel after channel.
std::vector<float> ScaleWithSample(double inRatio, unsigned int inChannel, long long inFrame, float inBad)
{
    InterfaceRef<AudioTimeScaler> scaler(new AudioTimeScaler());
    EXPECT_EQ(scaler->Init(inRatio, FrameRate(48000.0), 2, 1.0, 2048, 1), kResultSuccess);
    AudioBuffer input;
    input.Init(2, scaler->GetMaxInputFrameCount(1024));
    AudioBuffer output;
    output.Init(2, 1024);
    std::vector<float> out;
    long long frame = 0;
    while (out.size() < 2 * 40000)
    {
        const unsigned int m = scaler->GetInputFrameCount(1024);
        for (unsigned int ch = 0; ch < 2; ++ch)
        {
            for (unsigned int j = 0; j < m; ++j)
            {
                input.GetChannel(ch)[j] =
                    (ch == inChannel && frame + j == inFrame) ? inBad : Tone(ch, frame + j);
            }
        }
        frame += m;
        scaler->Process(input, output, m, 1024);
        for (unsigned int ch = 0; ch < 2; ++ch)
        {
            out.insert(out.end(), output.GetChannel(ch), output.GetChannel(ch) + 1024);
        }
    }
    return out;
}

// A sample that is not a finite number is taken as silence: nothing of it
// stays in the phases or the level statistics, which would otherwise make
// every later output sample NaN.
TEST_F(AudioTimeScalerBadInputTest, NonFiniteSamplesAreTakenAsSilence)
{
    struct Case
    {
        const char* mName;
        double mRatio;
        unsigned int mChannel;
        long long mFrame;
        float mBad;
    };
    const Case cases[] = {
        {"NaN", 0.8, 1, 30000, std::numeric_limits<float>::quiet_NaN()},
        {"infinity", 2.0, 0, 30000, std::numeric_limits<float>::infinity()},
        {"negative infinity", 0.8, 0, 0, -std::numeric_limits<float>::infinity()},
        {"NaN, first sample", 2.0, 1, 0, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const std::vector<float> bad = ScaleWithSample(c.mRatio, c.mChannel, c.mFrame, c.mBad);
        const std::vector<float> zero = ScaleWithSample(c.mRatio, c.mChannel, c.mFrame, 0.0f);
        ASSERT_EQ(bad.size(), zero.size());
        for (std::size_t i = 0; i < zero.size(); ++i)
        {
            ASSERT_EQ(bad[i], zero[i]) << "sample " << i;
        }
    }
}

// A sample too loud for the arithmetic (its square overflows, and so do the
// spectra of the frames around it): the output stays within [-1, 1], NaN
// included, and once the sample has left the window the level statistics
// have started afresh, so the output's level is that of the stream without
// it, instead of unmatched for good.
TEST_F(AudioTimeScalerBadInputTest, TooLoudASampleLeavesNothingBehind)
{
    for (double ratio : {0.8, 2.0})
    {
        SCOPED_TRACE(ratio);
        const std::vector<float> loud = ScaleWithSample(ratio, 1, 30000, 1e30f);
        const std::vector<float> zero = ScaleWithSample(ratio, 1, 30000, 0.0f);
        for (std::size_t i = 0; i < loud.size(); ++i)
        {
            ASSERT_TRUE(loud[i] >= -1.0f && loud[i] <= 1.0f) << "sample " << i << " " << loud[i];
        }
        // Channel 1 over blocks 30 to 39 (output frames 30720 on), well past
        // the window at both ratios.
        double loudSum = 0.0;
        double zeroSum = 0.0;
        for (std::size_t block = 30; block < 40; ++block)
        {
            for (std::size_t i = (2 * block + 1) * 1024; i < (2 * block + 2) * 1024; ++i)
            {
                loudSum += static_cast<double>(loud[i]) * loud[i];
                zeroSum += static_cast<double>(zero[i]) * zero[i];
            }
        }
        EXPECT_NEAR(std::sqrt(loudSum / zeroSum), 1.0, 0.03);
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
