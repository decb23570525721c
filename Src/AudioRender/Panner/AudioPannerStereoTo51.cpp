#include "AudioRender/Panner/AudioPannerStereoTo51.h"

#include "Contract.h"

namespace VL
{

int AudioPannerStereoTo51::Init(InterfaceRef<IAudioRenderContext> inContext, const FrameRate& inSampleRate,
                                const ParamList& inParams)
{
    const int result = AudioRenderContextClient::Init(inContext, inSampleRate);
    if (IsFailure(result))
    {
        return result;
    }
    VL_REQUIRE(inParams.size() == 4, "Src/AudioRender/Panner/AudioPannerStereoTo51", __LINE__);
    if (inParams.size() < 4)
    {
        return kResultNotSupported;
    }
    const int params = InitParameters(inParams, inSampleRate, inContext);
    if (IsFailure(params))
    {
        return params;
    }
    mLFE = LFEFilter(inSampleRate.GetValue());
    return params;
}

void AudioPannerStereoTo51::Pan(const AudioBuffer& inInput, AudioBuffer& outOutput)
{
    const float values[4] = {GetValue(0), GetValue(1), GetValue(2), GetValue(3)};
    if (values[0] != mLast[0] || values[1] != mLast[1] || values[2] != mLast[2] || values[3] != mLast[3])
    {
        mGains = Detail::ComputeStereoTo51Gains(values[0], values[1], values[2]);
        for (int i = 0; i < 4; ++i)
        {
            mLast[i] = values[i];
        }
        NoteGainUpdate();
    }
    // The centre takes (L + R) x (centre x 0.5).
    const float gains[5] = {mGains.mFrontLeft, mGains.mFrontRight, mGains.mRearLeft, mGains.mRearRight,
                            mGains.mCentre * 0.5f};
    RunKernel(Detail::PanKernel::kStereoTo51, gains, inInput, outOutput);
    mLFE.ProcessStereo(inInput.GetChannel(0), inInput.GetChannel(1), mGains.mLFELeft, mGains.mLFERight, mLast[3],
                       outOutput.GetChannel(5), inInput.GetNumFrames());
}

} // namespace VL
