#include "AudioTimeScaler/AudioTimeScaler.h"

#include "AudioBuffer/AudioBuffer.h"

namespace VL
{

AudioTimeScaler::AudioTimeScaler() = default;
AudioTimeScaler::~AudioTimeScaler() = default;

int AudioTimeScaler::Init(double inRatio, const FrameRate&, unsigned int, double, unsigned int, unsigned int)
{
    // The vocoder lands next; until then every ratio renders silence.
    (void)inRatio;
    mSilent = true;
    mInited = true;
    return kResultSuccess;
}

void AudioTimeScaler::Reset()
{
    mInited = false;
    mFirstRequest = true;
}

unsigned int AudioTimeScaler::GetOutputFrameCount(unsigned int)
{
    return mSilent ? 1u : 0u;
}

unsigned int AudioTimeScaler::GetInputFrameCount(unsigned int)
{
    return mSilent ? 1u : 0u;
}

unsigned int AudioTimeScaler::GetMaxInputFrameCount(unsigned int inOutputFrames)
{
    return inOutputFrames + 24576;
}

unsigned int AudioTimeScaler::Process(const AudioBuffer&, AudioBuffer& outOutput, unsigned int,
                                      unsigned int inOutputFrames)
{
    if (mSilent)
    {
        outOutput.Zero();
        return inOutputFrames;
    }
    return 0;
}

double AudioTimeScaler::GetRatio()
{
    return 0.0;
}

} // namespace VL
