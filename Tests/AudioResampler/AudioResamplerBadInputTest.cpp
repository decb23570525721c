#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "AudioResampler/AudioResamplerSinc.h"
#include "Support/ContractCapture.h"
#include "Vorel.h"

namespace VL
{
namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using AudioResamplerBadInputTest = VL::Test::ContractCaptureTest;

// Two zero rates give a NaN ratio: silence, not a filter built from NaN.
TEST_F(AudioResamplerBadInputTest, SincWithNaNRatioIsSilent)
{
    InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
    sinc->Init(FrameRate(0.0), FrameRate(0.0), 1, false);
    EXPECT_TRUE(sinc->IsUnsupportedRatio());
    EXPECT_EQ(sinc->GetInputFrameCount(64), 1u);
    AudioBuffer input;
    input.Init(1, 64);
    AudioBuffer output;
    output.Init(1, 64);
    output.GetChannel(0)[3] = 0.5f;
    sinc->Process(input, output, 1, 64);
    EXPECT_EQ(output.GetChannel(0)[3], 0.0f);
    EXPECT_EQ(mContracts.GetCount(), 0u);
}

// Buffers with fewer channels or frames than the call needs: one report,
// nothing read or written, and the stream goes on once the buffers fit.
TEST_F(AudioResamplerBadInputTest, SincRefusesBuffersShortOfTheCall)
{
    struct Case
    {
        const char* mName;
        unsigned int mInputChannels;
        unsigned int mInputFrames;
        unsigned int mOutputChannels;
        unsigned int mOutputFrames;
    };
    const Case cases[] = {
        {"input short of channels", 1, 4096, 2, 1024},
        {"output short of channels", 2, 4096, 1, 1024},
        {"input short of frames", 2, 100, 2, 1024},
        {"output short of frames", 2, 4096, 2, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        mContracts.Clear();
        InterfaceRef<AudioResamplerSinc> sinc(new AudioResamplerSinc());
        sinc->Init(FrameRate(0.5), FrameRate(1.0), 2, false);
        const unsigned int request = sinc->GetInputFrameCount(1024);
        AudioBuffer input;
        input.Init(c.mInputChannels, c.mInputFrames);
        input.Zero();
        AudioBuffer output;
        output.Init(c.mOutputChannels, c.mOutputFrames);
        output.Zero();
        output.GetChannel(0)[0] = 0.25f;
        sinc->Process(input, output, request, 1024);
        ASSERT_EQ(mContracts.GetCount(), 1u);
        EXPECT_EQ(mContracts.GetReports()[0].mCondition, "buffersFit");
        EXPECT_EQ(output.GetChannel(0)[0], 0.25f);

        AudioBuffer fullInput;
        fullInput.Init(2, request);
        fullInput.Zero();
        AudioBuffer fullOutput;
        fullOutput.Init(2, 1024);
        sinc->Process(fullInput, fullOutput, request, 1024);
        EXPECT_EQ(mContracts.GetCount(), 1u);
    }
}

} // namespace
} // namespace VL
