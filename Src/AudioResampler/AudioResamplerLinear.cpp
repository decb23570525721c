#include "AudioResampler/AudioResamplerLinear.h"

#include <algorithm>
#include <cmath>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioResampler/ResamplerHistory.h"
#include "AudioResampler/ResamplerRatio.h"

namespace VL
{

void AudioResamplerLinear::Init(const FrameRate& inSourceRate, const FrameRate& inDestinationRate,
                                unsigned int inNumChannels, bool)
{
    mSourceRate = inSourceRate;
    mDestinationRate = inDestinationRate;
    mNumChannels = inNumChannels;
    mRatio = Detail::SinglePrecisionRatio(inSourceRate, inDestinationRate);
    mHistory.assign(static_cast<std::size_t>(kHistoryRows) * inNumChannels, 0.0f);
    Reset();
}

void AudioResamplerLinear::Reset()
{
    mPosition = 0.0;
    std::fill(mHistory.begin(), mHistory.end(), 0.0f);
}

void AudioResamplerLinear::SetRates(const FrameRate& inSourceRate, const FrameRate& inDestinationRate)
{
    mSourceRate = inSourceRate;
    mDestinationRate = inDestinationRate;
    mRatio = Detail::SinglePrecisionRatio(inSourceRate, inDestinationRate);
}

unsigned int AudioResamplerLinear::GetOutputFrameCount(unsigned int inInputFrames)
{
    return Detail::OutputFramesFor(inInputFrames, mPosition, 1.0, mRatio);
}

unsigned int AudioResamplerLinear::GetInputFrameCount(unsigned int inOutputFrames)
{
    return Detail::InputFramesFor(inOutputFrames, mPosition, 2.0, mRatio);
}

void AudioResamplerLinear::Process(const AudioBuffer& inInput, AudioBuffer& outOutput, unsigned int inInputFrames,
                                   unsigned int inOutputFrames)
{
    const unsigned int channels = mNumChannels;
    const float* history = mHistory.data();
    double position = mPosition;
    for (unsigned int i = 0; i < inOutputFrames; ++i)
    {
        const double floored = std::floor(position);
        const long long x0 = static_cast<long long>(floored);
        const double fraction = position - floored;
        for (unsigned int channel = 0; channel < channels; ++channel)
        {
            const float* input = inInput.GetChannel(channel);
            float a;
            float b;
            if (x0 <= -2)
            {
                a = history[channels + channel];
                b = history[channel];
            }
            else if (x0 == -1)
            {
                a = history[channel];
                b = input[0];
            }
            else
            {
                a = input[x0];
                b = input[x0 + 1];
            }
            const float difference = b - a;
            outOutput.GetChannel(channel)[i] =
                static_cast<float>(static_cast<double>(a) + static_cast<double>(difference) * fraction);
        }
        position += mRatio;
    }
    mPosition = position - static_cast<double>(inInputFrames);
    if (mPosition < 0.0)
    {
        Detail::ShiftHistory(mHistory.data(), kHistoryRows, channels, inInput, inInputFrames);
    }
}

} // namespace VL
